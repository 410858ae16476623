-- A timer listener that never returns.
local t = Lib.Media.Utils.Timer.new(10, 0)
t:addEventListener("timer", function()
  print("spinning")
  while true do end
end)
t:start()
