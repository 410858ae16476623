-- Filters, files and the file dialog as a script meets them, headless, with HOME set by the
-- test to a fresh folder and no dialog program on the PATH. Exits with the number of failures.
local M = Lib.Media
local D, Filters, File = M.Display, M.Filters, M.FileSystem.File
local failures = 0
local function check(name, ok, detail)
  if ok then print("ok " .. name) else failures = failures + 1 print("FAIL " .. name .. " " .. tostring(detail)) end
end

-- A drop shadow on bitmap data lands at its angle and distance.
local src = D.BitmapData.new(8, 8, true, 0)
src:fillRect(M.Geom.Rectangle.new(0, 0, 4, 4), 0xFFFF0000)
local dst = D.BitmapData.new(32, 32, true, 0)
local shadow = Filters.DropShadowFilter.new(10, 90, 0x0000FF, 1, 0, 0)
dst:applyFilter(src, M.Geom.Rectangle.new(0, 0, 4, 4), M.Geom.Point.new(0, 0), shadow)
check("the source stays", dst:getPixel32(1, 1) == 0xFFFF0000, string.format("%x", dst:getPixel32(1, 1)))
check("the shadow is 10 below", dst:getPixel32(1, 11) == 0xFF0000FF, string.format("%x", dst:getPixel32(1, 11)))
local grown = dst:generateFilterRect(M.Geom.Rectangle.new(0, 0, 4, 4), shadow)
check("the filter rect holds the shadow", grown.height == 14 and grown.width == 4, tostring(grown))

-- Files below the home the test gave.
local home = File._.userDirectory
local docs = home:resolvePath("notes")
docs:createDirectory()
check("a folder made", docs.exists and docs.isDirectory)
local storage = File._.applicationStorageDirectory
check("storage below the data folder", storage.nativePath:find(home.nativePath .. "/.local/share/brindle/", 1, true) == 1, storage.nativePath)
local ok, err = pcall(function() return home:resolvePath("missing.txt").size end)
check("a missing file's size is an error", not ok and tostring(err):find("missing.txt", 1, true), err)
check("the listing", home:getDirectoryListing().length >= 1)
check("a url", docs.url == "file://" .. docs.nativePath)

-- No dialog program: "cancel" comes in a later frame.
local f = File.new(home.nativePath)
local cancelled = false
f:addEventListener("cancel", function() cancelled = true end)
f:browseForOpen("Open", { M.Net.FileFilter.new("Text", "*.txt") })
local frames = 0
D.stage:addEventListener("enterFrame", function()
  frames = frames + 1
  if cancelled or frames > 300 then
    check("the dialog cancels without a program", cancelled)
    M.System.exit(failures)
  end
end)
