-- Ends the run from the kind of call that "case.txt" names, each with a code of its own; a
-- second request made in the same call is not heard. "after" is saved if the script runs on
-- past its exit.
local System, stage = Lib.Media.System, Lib.Media.Display.stage
local case = Lib.Sys.IO.File._.getContent("case.txt")
local function exitTwice(code)
  System.exit(code)
  System.exit(99)
  Lib.Sys.IO.File._.saveContent("after.txt", "after")
end
if case == "main" then
  exitTwice(11)
elseif case == "timer" then
  local t = Lib.Media.Utils.Timer.new(10, 1)
  t:addEventListener("timer", function() exitTwice(12) end)
  t:start()
elseif case == "frame" then
  stage:addEventListener("enterFrame", function() exitTwice(13) end)
elseif case == "listener" then
  local sprite = Lib.Media.Display.Sprite.new()
  sprite:addEventListener("ping", function() exitTwice(14) end)
  local frames = 0
  stage:addEventListener("enterFrame", function()
    frames = frames + 1
    if frames == 3 then sprite:dispatchEvent(Lib.Media.Events.Event.new("ping")) end
  end)
elseif case == "coroutine" then
  stage:addEventListener("enterFrame", coroutine.wrap(function() exitTwice(15) end))
end
