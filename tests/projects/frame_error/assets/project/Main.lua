-- The second frame's listener fails; its listeners are then removed and it fails only once.
local frames = 0
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  frames = frames + 1
  if frames == 2 then error("frame failed", 0) end
end)
