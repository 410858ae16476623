-- Chains of sprites as deep as the display list allows, built from the top and from the
-- bottom; one level more is refused with a clear error. The chains are drawn over a few
-- frames, measured and hit-tested, then dropped. Exits with the number of failures.
local D = Lib.Media.Display
local s = D.stage
local MAX = 10000
local failures = 0
local function check(name, ok, detail)
  if ok then print("ok " .. name) else failures = failures + 1 print("FAIL " .. name .. " " .. tostring(detail)) end
end
local function refused(f)
  local ok, err = pcall(f)
  return not ok and tostring(err):find("cannot be nested more than " .. MAX .. " levels deep", 1, true) ~= nil, err
end

-- From the top: the wrapper is one level below the stage, so MAX - 1 sprites fit under it.
local top = D.Sprite.new()
s:addChild(top)
local bottom = top
for i = 2, MAX - 1 do
  local child = D.Sprite.new()
  bottom:addChild(child)
  bottom = child
end
bottom.graphics:beginFill(0x0000FF) bottom.graphics:drawRect(0, 0, 20, 20) bottom.graphics:endFill()
check("one more from the top", refused(function() bottom:addChild(D.Sprite.new()) end))
check("a deep object is on the stage", bottom.stage == s)
check("its bounds", bottom:getBounds(s).width == 20 and top.width == 20)
check("hit test", top:hitTestPoint(10, 10) and not top:hitTestPoint(30, 30) and bottom:hitTestPoint(10, 10, true))
check("an ancestor cannot go below its descendant",
      not pcall(function() bottom:addChild(top) end) and top.parent == s)

-- From the bottom, off the display list: a chain of 1000 is fine on its own, and fits where
-- its deepest sprite lands at the limit; one level lower it is refused and stays off the list.
local root = D.Sprite.new()
for i = 2, 1000 do
  local parent = D.Sprite.new()
  parent:addChild(root)
  root = parent
end
local at = top
for i = 2, MAX - 1001 do at = at:getChildAt(0) end
check("one more from the bottom", refused(function() at:getChildAt(0):addChild(root) end) and root.stage == nil)
at:addChild(root)
check("the chain that fits goes on", root.stage == s)

local frames = 0
s:addEventListener("enterFrame", function()
  frames = frames + 1
  top.x = frames  -- something to draw each frame
  if frames == 3 then
    s:removeChild(top)
    check("gone from the stage", bottom.stage == nil and s.numChildren == 0)
    top, bottom, root, at = nil, nil, nil, nil
    collectgarbage()
    collectgarbage()
    Lib.Media.System.exit(failures)
  end
end)
