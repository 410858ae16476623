-- Fails in the main chunk; the listener it added goes with the error.
Lib.Media.Display.stage:addEventListener("enterFrame", function() end)
error("start failed", 0)
