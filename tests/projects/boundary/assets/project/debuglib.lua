-- The debug library against the host's closures: swapped upvalues, members moved between
-- classes, finalizers called by hand. Each is refused or harmless, never a crash.
local run = require("/cases.lua")
local Point = Lib.Media.Geom.Point
local Rectangle = Lib.Media.Geom.Rectangle
local TextField = Lib.Media.Text.TextField

local p = Point.new(1, 2)
local tf = TextField.new()

-- A host function whose box upvalue is replaced.
local newRectangle = Rectangle.new
local boxOf = select(2, debug.getupvalue(newRectangle, 1))

-- A TextField member closure, and a Point method to move its member into.
local appendText = tf.appendText
local textMember = select(2, debug.getupvalue(appendText, 1))
local pointClone = p.clone
local pointAdd = p.add

local function withUpvalue(f, n, value, call)
  local _, old = debug.getupvalue(f, n)
  debug.setupvalue(f, n, value)
  local ok, e = pcall(call)
  debug.setupvalue(f, n, old)
  if not ok then error(e, 0) end
  return e
end

local expectedPoint = "expected, got"
run {
  {"host function with a number for its box",
   function() return withUpvalue(newRectangle, 1, 42, function() return newRectangle(0, 0, 1, 1) end) end,
   error = "Host value expected"},
  {"host function with an object for its box",
   function() return withUpvalue(newRectangle, 1, p, function() return newRectangle(0, 0, 1, 1) end) end,
   error = "Host value expected"},
  {"host function restored", function() return newRectangle(0, 0, 3, 4).width end, 3},
  {"TextField member run on a Point",
   function() return withUpvalue(pointClone, 1, textMember, function() return pointClone(p, "x") end) end,
   error = expectedPoint},
  {"Point as the receiver of a TextField method",
   function() return withUpvalue(appendText, 2, p, function() return appendText("x") end) end,
   error = expectedPoint},
  {"a field's member box as a method",
   function()
     local _, cache = debug.getupvalue(debug.getmetatable(p).__index, 1)
     local _ = p.x
     return withUpvalue(pointAdd, 1, cache.x, function() return pointAdd(p, p) end)
   end, error = "Host value expected"},
  {"member cache swapped between classes",
   function()
     local mt = debug.getmetatable(p)
     local own = mt.__index
     mt.__index = debug.getmetatable(tf).__index
     local ok, x = pcall(function() return p.x + (p.appendText == nil and 10 or 0) end)
     mt.__index = own
     assert(ok, x)
     return x
   end, 11},
  {"member cache replaced by a number",
   function() return withUpvalue(debug.getmetatable(p).__index, 1, 7, function() return p.y end) end,
   error = "Host value expected"},
  {"finalizer called by hand, then a method read earlier",
   function()
     local q = Point.new(5, 6)
     local add = q.add
     debug.getmetatable(q).__gc(q)
     return add(q, Point.new(1, 1)).x + q.y
   end, 12},
  {"finalizer of a host function's box called by hand",
   function()
     debug.getmetatable(boxOf).__gc(boxOf)
     return newRectangle(0, 0, 5, 5).width
   end, 5},
  {"finalizer given a foreign value", function() debug.getmetatable(p).__gc(io.stdout) return io.type(io.stdout) end, "file"},
  {"index function given a table", function() return debug.getmetatable(p).__index({}, "x") end, error = "Host value expected"},
  {"library closures keep their upvalues",
   function() debug.setupvalue(string.gmatch("a", "a"), 1, 1) end, error = "cannot be changed"},
  {"math.random keeps its state", function() debug.setupvalue(math.random, 1, 1) end, error = "cannot be changed"},
  {"coroutine.wrap's thread checked",
   function()
     local f = coroutine.wrap(function() return 1 end)
     debug.setupvalue(f, 1, 1)
     return f()
   end, error = "coroutine expected"},
  {"no new metatable for a host object", function() debug.setmetatable(p, nil) end, error = "cannot be changed"},
  {"no new metatable for a file", function() debug.setmetatable(io.stdout, {}) end, error = "cannot be changed"},
  {"the object still works", function() return p:add(Point.new(1, 1)).y end, 3},
  {"C function locals stay", function()
     table.sort({3, 2, 1}, function(a, b) debug.setlocal(2, 1, 5) return a < b end)
   end, error = "cannot be changed"},
  {"Lua locals still change", function()
     local x = 1
     debug.setlocal(1, 1, 2)
     return x
   end, 2},
  {"registry is read-only", function() debug.getregistry()._IO_output = 1 end, error = "read-only"},
  {"registry shows named entries", function() return debug.getregistry()._LOADED == package.loaded end, true},
  {"registry hides references", function() return debug.getregistry()[1] == nil and debug.getregistry()[2] == nil end, true},
  {"io still writes", function() return io.write("") == io.stdout end, true},
  {"user value replaced by a library function", function()
     local q = Point.new(1, 2)
     debug.setuservalue(q, print)
     return q:add(Point.new(1, 1)).y
   end, 3},
  {"user value replaced by another object's method", function()
     local q = Point.new(1, 2)
     debug.setuservalue(q, tf.appendText)
     return q.appendText == nil and q:add(Point.new(1, 1)).y + q:add(Point.new(0, 1)).y
   end, 6},
  {"user value replaced by the same method of another object", function()
     local q, r = Point.new(1, 2), Point.new(5, 7)
     debug.setuservalue(q, r.add)
     return q.add ~= r.add and q:add(Point.new(1, 1)).y
   end, 3},
  {"user value replaced by a Lua function", function()
     local q = Point.new(1, 2)
     local a = q.add
     debug.setuservalue(q, function() end)
     return q.add ~= nil and q.add == q.add and q:add(Point.new(1, 1)).y
   end, 3},
  {"closure table of another object as the user value", function()
     local q, r = Point.new(1, 2), Point.new(5, 7)
     local _ = r.add, r.clone
     debug.setuservalue(q, (debug.getuservalue(r)))
     local sum = q:add(Point.new(1, 1)).y + q:clone().y + r:add(Point.new(0, 1)).y
     return q.add ~= r.add and q.clone ~= r.clone and q.add == q.add and sum
   end, 3 + 2 + 8},
  {"closure table with foreign functions under its keys", function()
     local q = Point.new(1, 2)
     local _ = q.add, q.clone
     local forged = {}
     for k in pairs(debug.getuservalue(q)) do forged[k] = print end
     debug.setuservalue(q, forged)
     return q.add ~= print and q.clone ~= print and q:add(Point.new(1, 1)).y
   end, 3},
  {"user values of every kind on objects and classes", function()
     local values = {nil, false, 0, "s", {}, setmetatable({}, {__mode = "kv"}), print, Point.new(0, 0),
                     coroutine.create(print), p.add, Point.new}
     local total = 0
     for i = 1, 11 do
       local q = Point.new(1, 2)
       debug.setuservalue(q, values[i])
       debug.setuservalue(Point._, values[i])
       assert(debug.setuservalue(q, values[i], 2) == nil)
       local _ = debug.getuservalue(q), debug.getuservalue(q, 2), debug.getuservalue(Point._, 5)
       total = total + q:add(Point.new(1, 1)).y + q:clone().y + Point._.distance(q, Point.new(1, 2))
     end
     return total
   end, 11 * (3 + 2)},
}
