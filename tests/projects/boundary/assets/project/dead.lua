-- Objects and host functions kept alive by another table's finalizer after their own
-- finalizers ran are dead: every use is a catchable error.
local run = require("/cases.lua")
local Point = Lib.Media.Geom.Point
local Sprite = Lib.Media.Display.Sprite
local stage = Lib.Media.Display.stage
local Reflect = Lib.Reflect._

local kept = {}
do
  local p = Point.new(1, 2)
  local add = p.add                  -- a method closure read before the end
  local fn = Reflect.field(p, "add") -- a host function of its own, holding the object
  local sprite = Sprite.new()
  setmetatable({}, {__gc = function()
    kept.p, kept.add, kept.fn, kept.sprite = p, add, fn, sprite
  end})
end
collectgarbage()
collectgarbage()

local disposed = "object has been disposed"
run {
  {"the finalizer kept them", function() return kept.p ~= nil and kept.fn ~= nil end, true},
  {"field read", function() return kept.p.x end, error = disposed},
  {"field write", function() kept.p.x = 3 end, error = disposed},
  {"method read earlier", function() return kept.add(kept.p, Point.new(1, 1)) end, error = disposed},
  {"method read earlier, dot call", function() return kept.add(Point.new(1, 1)) end, error = disposed},
  {"method call", function() return kept.p:add(Point.new(1, 1)) end, error = disposed},
  {"host function made from it", function() return kept.fn(Point.new(1, 1)) end, error = disposed},
  {"as an argument", function() return Point.new(1, 1):add(kept.p) end, error = disposed},
  {"display object into the stage", function() stage:addChild(kept.sprite) end, error = disposed},
  {"tostring", function() return tostring(kept.p) end, "<disposed>"},
  {"a fresh object works", function() return Point.new(1, 2):add(Point.new(3, 4)).x end, 4},
}
