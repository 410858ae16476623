-- Eight one-shot timers of 10 ms, each started by the previous one's listener, while nothing
-- else keeps the frame loop awake: each must fire on time, not at the loop's next idle wake-up.
local Timer = Lib.Media.Utils.Timer
local left = 8
local function next()
  local t = Timer.new(10, 1)
  t:addEventListener("timer", function()
    left = left - 1
    if left == 0 then
      print("chain done")
      Lib.Media.System.exit(0)
    else
      next()
    end
  end)
  t:start()
end
print("chain started")
next()
