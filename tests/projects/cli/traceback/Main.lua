-- An error two calls deep in a module, raised in a frame listener: the report names the files
-- and lines of the stack, and the frames go on.
local shapes = require("/lib/shapes.lua")
Lib.Media.Display.stage:addEventListener("enterFrame", function() end)
local t = Lib.Media.Utils.Timer.new(10, 1)
t:addEventListener("timer", function() shapes.draw(nil) end)
t:start()
