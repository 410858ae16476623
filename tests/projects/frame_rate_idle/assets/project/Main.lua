-- Tries to slow the stage to a frame in 30 years through every way to it, then waits idle.
local s = Lib.Media.Display.stage
local sprite = Lib.Media.Display.Sprite.new()
s:addChild(sprite)
for _, stage in ipairs({ s, sprite.stage, s.stage }) do
  pcall(function() stage.frameRate = 1e-9 end)
  pcall(function() Lib.Reflect._.setProperty(stage, "frameRate", 1e-9) end)
end
local frames = 0
s:addEventListener("enterFrame", function()
  frames = frames + 1
  if frames == 2 then print("waiting") end
end)
