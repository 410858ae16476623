-- print called by the host (a timer's listener) and by a tail call has no calling Lua frame;
-- print keeps working after the script sets the global debug to nil.
local timer = Lib.Media.Utils.Timer.new(10, 1)
timer:addEventListener("timer", print)
timer:start()
local frames = 0
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  frames = frames + 1
  if frames == 20 then
    debug = nil
    return print("tail call")
  elseif frames == 21 then
    print("after debug", nil)
    Lib.Media.System.exit(6)
  end
end)
