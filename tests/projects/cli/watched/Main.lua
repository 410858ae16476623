-- Tells each start, then keeps running until the watcher restarts it.
local n = Lib.Project.getText("/count.txt")
Lib.Media.Display.stage:addEventListener("enterFrame", function() end)
print("watched start " .. n)
