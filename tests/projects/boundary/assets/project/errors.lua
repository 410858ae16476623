-- Host errors carry the position of the calling Lua line; the host's text follows unchanged.
local run = require("/cases.lua")
local Point = Lib.Media.Geom.Point
local stage = Lib.Media.Display.stage

-- The error of `f` and the line it ran on (the calling line of the host).
local function errorAndLine(f)
  local _, e = pcall(f)
  return e, debug.getinfo(f, "S").linedefined
end

local function at(line, text) return string.format('[string "main"]:%d: %s', line, text) end

run {
  {"argument conversion", function()
     local e, line = errorAndLine(function() return Point.new("a", 1) end)
     return e == at(line, "number expected, got string") or e
   end, true},
  {"a method's error", function()
     local e, line = errorAndLine(function() return Point.new(1, 1):add("x") end)
     return e:sub(1, #at(line, "")) == at(line, "") or e
   end, true},
  {"a field written", function()
     local e, line = errorAndLine(function() stage.frameRate = 1 end)
     return e:sub(1, #at(line, "")) == at(line, "") or e
   end, true},
  {"an error object that is not a string stays as it is", function()
     local ok, e = pcall(error, {code = 1})
     return type(e) == "table" and e.code
   end, 1},
  {"a Lua error through a host call keeps its own position", function()
     local ok, e = pcall(Lib.Reflect._.callMethod, nil, function() error("inner", 0) end, {})
     return e
   end, "inner"},
  {"called straight from pcall there is no Lua line", function()
     local ok, e = pcall(Point.new, "a")
     return e
   end, "number expected, got string"},
}
