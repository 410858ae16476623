-- A Lua error in a mouse listener: the same report as one in a frame listener.
local stage = Lib.Media.Display.stage
stage:addEventListener("enterFrame", function() end)
local t = Lib.Media.Utils.Timer.new(10, 1)
t:addEventListener("timer", function() error("timer failed", 0) end)
t:start()
