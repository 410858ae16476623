-- Every way a script might reach the real stage hands it the wrapper instead; what a script
-- then does to it (removing the stage's children, absurd frame rates and colours) leaves the
-- wrapper working. Prints one line per case and exits with the number of failures.
local D = Lib.Media.Display
local R = Lib.Reflect._
local s = D.stage
local failures = 0
local function check(name, ok)
  if ok then print("ok " .. name) else failures = failures + 1 print("FAIL " .. name) end
end

local a, b, c = D.Sprite.new(), D.Sprite.new(), D.Sprite.new()
s:addChild(a) a:addChild(b) b:addChild(c)
a.graphics:beginFill(0xFF0000) a.graphics:drawRect(0, 0, 50, 50) a.graphics:endFill()

check("wrapper.parent", s.parent == nil)
check("wrapper.stage", s.stage == s)
check("sprite.stage", a.stage == s and c.stage == s)
check("parent chain ends at the wrapper", c.parent.parent.parent == s and s.parent == nil)
check("Reflect field stage", R.field(c, "stage") == s)
check("Reflect getProperty parent", R.getProperty(s, "parent") == nil)
check("getChildAt on the stage's parent", s.stage:getChildAt(0) == a)

local seen = {}
s:addEventListener("custom", function(e) seen.target, seen.current = e.target, e.currentTarget end)
local event = Lib.Media.Events.Event.new("custom")
s:dispatchEvent(event)
check("listener target", seen.target == s and seen.current == s)
check("event target after dispatch", event.target == s and event.currentTarget == s)
local bubbling = Lib.Media.Events.Event.new("bubbly", true)
local path = {}
s:addEventListener("bubbly", function(e) path[#path + 1] = e.currentTarget end)
c:dispatchEvent(bubbling)
check("bubbling reaches the stage as the wrapper", #path == 1 and path[1] == s and bubbling.target == c)

-- What a hostile script does with what it got: all of it lands on its own container.
local top = s.stage
while top.parent do top = top.parent end
check("walking up ends at the wrapper", top == s)
pcall(function() s.stage:removeChildAt(0) end)
pcall(function() a.stage:removeChildren() end)
pcall(function() s.parent:removeChildAt(0) end)
check("the wrapper's own children went", s.numChildren == 0)
s:addChild(a)

-- Frame rates outside 12...1000 are refused on every path, and the rate stays.
s.frameRate = 30
local paths = {
  function() s.frameRate = 1e-9 end,
  function() s:set_frameRate(1e-9) end,
  function() s.set_frameRate(1e-9) end,
  function() R.setProperty(s, "frameRate", 1e-9) end,
  function() R.setField(s, "frameRate", 1e-9) end,
  function() a.stage.frameRate = 1e-9 end,
  function() s.frameRate = 0 / 0 end,
  function() s.frameRate = 1 / 0 end,
  function() s.frameRate = -1 end,
}
for i, f in ipairs(paths) do
  local ok, err = pcall(f)
  check("frame rate path " .. i, not ok and tostring(err):find("Frame rate must be in 12...1000 range", 1, true) ~= nil)
end
check("frame rate kept", s.frameRate == 30)

-- Colours keep their low 24 bits.
local colours = { { -1, 0xFFFFFF }, { 0x1000000, 0 }, { 0x123456, 0x123456 }, { 0x7FFFFFFFFF, 0xFFFFFF } }
for _, case in ipairs(colours) do
  s.color = case[1]
  check("colour " .. case[1], s.color == case[2])
  check("colour set_color " .. case[1], s:set_color(case[1]) == case[2])
end
s.color = 0xFFFFFF

-- Frames keep coming after all of it.
local frames = 0
s:addEventListener("enterFrame", function()
  frames = frames + 1
  if frames == 3 then
    check("frames come", s.stageWidth > 0 and s.numChildren == 1)
    Lib.Media.System.exit(failures)
  end
end)
