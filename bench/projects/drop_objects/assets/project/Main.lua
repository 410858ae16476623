-- Makes and drops 200 display objects a frame, for 20,000 frames (FRAMES in the environment
-- overrides), and prints the resident set size every 500 frames. The script never asks the
-- collector for anything: the host must pace it.
local Display = Lib.Media.Display
local stage = Display.stage
local frames = tonumber(os.getenv("FRAMES") or "") or 20000
stage.frameRate = 1000

local function rssKb()
  local f = io.open("/proc/self/status", "r")
  if not f then return -1 end
  local text = f:read("a")
  f:close()
  return tonumber(text:match("VmRSS:%s*(%d+)")) or -1
end

local holder = Display.Sprite.new()
stage:addChild(holder)
local frame = 0
stage:addEventListener("enterFrame", function()
  frame = frame + 1
  for i = 1, 200 do
    local s = i % 2 == 0 and Display.Sprite.new() or Display.Shape.new()
    s.x = i
    s.graphics:beginFill(0xff0000)
    s.graphics:drawRect(0, 0, 4, 4)
    holder:addChild(s)
  end
  -- Drop them: off the display list, and no reference kept.
  while holder.numChildren > 0 do holder:removeChildAt(0) end
  if frame % 500 == 0 then print("RSS " .. frame .. " " .. rssKb()) end
  if frame >= frames then Lib.Media.System.exit(0) end
end)
