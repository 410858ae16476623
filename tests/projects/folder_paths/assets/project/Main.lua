-- A folder project (no project database) reads its own files by project path: a worker
-- thread's script, an image through the 3D Cast helper, and a path that is not there, or that
-- has a ".." segment, as an error a script can catch. One line per case; the exit code is the number of failures.
local Thread = Lib.Sys.VM.Thread
local Cast = Lib.Away3D.Utils.Cast
local failures = 0

local function check(name, ok, detail)
  print((ok and "ok " or "FAIL ") .. name .. (ok and "" or (": " .. tostring(detail))))
  if not ok then failures = failures + 1 end
end

local function fails(f, arg, text)
  local ok, e = pcall(f, arg)
  return not ok and tostring(e):find(text, 1, true) ~= nil, ok and "no error" or e
end

local image = Cast.bitmapData("/image.png")
check("image size", image.width == 3 and image.height == 2, image.width .. "x" .. image.height)
check("image pixel", image:getPixel(2, 1) == 0x336699, string.format("%06x", image:getPixel(2, 1)))
check("image path with backslashes", Cast.bitmapData("\\image.png").width == 3)
check("missing image", fails(Cast.bitmapData, "/none.png", "Path not found: /none.png"))
check("missing worker", fails(Thread.create, "/workers/none.lua", "Path not found: /workers/none.lua"))
check("folder as worker", fails(Thread.create, "/workers", "Path not found: /workers"))
-- A ".." segment names nothing, even where it would lead back into the project folder.
for _, case in ipairs({
  { Cast.bitmapData, "/../project/image.png" },
  { Cast.bitmapData, "/workers/../image.png" },
  { Cast.bitmapData, "\\..\\project\\image.png", "/../project/image.png" },
  { Thread.create, "/workers/../workers/sum.lua" },
  { Thread.create, "/../config.xml" },
  { Thread.create, "/workers/.." },
}) do
  local f, path, shown = case[1], case[2], case[3] or case[2]
  check("parent segment " .. path, fails(f, path, "Path not found: " .. shown))
end
-- Lib.Project (through which require reads the folder) finds nothing behind a ".." segment either.
check("project text", Lib.Project.getText("/Main.lua"):find("folder project", 1, true) ~= nil)
check("project text behind ..", Lib.Project.getText("/../project/Main.lua") == "")
check("project bytes behind ..", Lib.Project.getBytes("/workers/../image.png") == nil)
check("project bytes", Lib.Project.getBytes("/image.png") ~= nil)

local worker = Thread.create("/workers/sum.lua")
worker:sendMessage({ main = Thread._.current(), upTo = 100 })

local frames = 0
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  frames = frames + 1
  local answer = Thread._.readMessage(false)
  if answer == nil then
    if frames > 600 then
      check("worker answers", false, "no answer after 600 frames")
      Lib.Media.System.exit(failures)
    end
    return
  end
  check("worker answers", answer == "sum 5050", answer)
  print("done")
  Lib.Media.System.exit(failures)
end)
