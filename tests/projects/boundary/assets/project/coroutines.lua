-- Host calls made inside coroutines use the coroutine's own stack.
local run = require("/cases.lua")
local Point = Lib.Media.Geom.Point
local Events = Lib.Media.Events

local function interleaved()
  -- Three coroutines each make host calls between yields while the main thread makes its own.
  local cos, sums = {}, {0, 0, 0}
  for k = 1, 3 do
    cos[k] = coroutine.create(function()
      for i = 1, 50 do
        sums[k] = sums[k] + Point.new(k, i):add(Point.new(0, 1)).y
        coroutine.yield()
      end
    end)
  end
  local main = 0
  for _ = 1, 50 do
    for k = 1, 3 do assert(coroutine.resume(cos[k])) end
    main = main + Point.new(100, 0).x
  end
  return string.format("%d %d %d %d", sums[1], sums[2], sums[3], main)
end

local function listenerInCoroutine()
  local d = Lib.Media.Display.Sprite.new()
  local seen
  d:addEventListener("ping", function(e) seen = string.format("%s%d", e.type, Point.new(7, 0).x) end)
  coroutine.wrap(function() d:dispatchEvent(Events.Event.new("ping")) end)()
  return seen
end

local function yieldAcrossHost()
  -- The host calls the function back; a yield there would cross the host's C frames.
  local co = coroutine.create(function()
    return Lib.Reflect._.callMethod(nil, function() coroutine.yield(1) end, {})
  end)
  local ok, result = coroutine.resume(co)
  return not ok and result:find("attempt to yield across a C-call boundary", 1, true) ~= nil
end

run {
  {"host calls between yields",
   function()
     local co = coroutine.create(function(a)
       local q = Point.new(a, 2)
       local b = coroutine.yield(q.x)
       return q:add(Point.new(b, 0)).x
     end)
     local _, x = coroutine.resume(co, 5)
     local _, y = coroutine.resume(co, 10)
     return x + y
   end, 20},
  {"interleaved threads", interleaved, "1325 1325 1325 5000"},
  {"wrap", function() return coroutine.wrap(function() return Point.new(1, 2):add(Point.new(3, 4)).x end)() end, 4},
  {"host error inside a coroutine",
   function()
     local ok, e = coroutine.resume(coroutine.create(function() return Point.new(1, 2):add("x") end))
     return tostring(ok) .. " " .. tostring(e ~= nil)
   end, "false true"},
  {"listener called inside a coroutine", listenerInCoroutine, "ping7"},
  {"yield across a host call", yieldAcrossHost, true},
  {"isyieldable", function() return coroutine.wrap(function() return coroutine.isyieldable() end)() end, true},
  {"utf8", function() return utf8.char(228, 8364) .. utf8.len("\u{E4}x") end, "\u{E4}\u{20AC}2"},
}
