-- Tables crossing to the host: shared ones once, cycles refused, arrays with members.
local run = require("/cases.lua")
local Reflect = Lib.Reflect._

-- 23 tables, each holding the next one twice: 2^22 paths, 23 tables.
local function shared()
  local t = {leaf = true}
  for _ = 1, 23 do t = {a = t, b = t} end
  return t
end

local function depth(n)
  local t = {}
  for _ = 1, n do t = {t} end
  return t
end

local cyclic = {}
cyclic.self = cyclic
local indirect = {inner = {}}
indirect.inner.outer = indirect

local names = Reflect.fields({x = 1, y = 2, z = 3})
table.sort(names)

run {
  {"shared tables cross once", function()
     local back = Reflect.field(shared(), "a")
     return back.a == back.b and back.a.a == back.a.b
   end, true},
  {"a table twice in one call", function()
     local t = {1}
     return Reflect.compare(Reflect.copy({t, t}), nil) ~= nil
   end, true},
  {"a cycle is refused", function() return Reflect.fields(cyclic) end, error = "Table cycle cannot cross to the host"},
  {"a longer cycle too", function() return Reflect.fields(indirect) end, error = "Table cycle cannot cross to the host"},
  {"deep tables are refused", function() return Reflect.fields(depth(300)) end, error = "Table nesting too deep"},
  {"an array from the host has a length", function() return names.length end, 3},
  {"# and indexing as ever", function() return #names .. names[1] .. names[3] end, "3xz"},
  {"ipairs", function() local s = "" for _, v in ipairs(names) do s = s .. v end return s end, "xyz"},
  {"push and pop", function() local a = Reflect.fields({p = 1}) a:push("q", "r") return a:pop() .. a.length end, "r2"},
  {"indexOf", function() return names:indexOf("y") end, 2},
  {"indexOf a missing item", function() return names:indexOf("w") end, nil},
  {"join", function() return names:join("-") end, "x-y-z"},
  {"slice", function() return names:slice(2):join() end, "y,z"},
  {"slice from the end", function() return names:slice(-2, -1):join() end, "y,z"},
  {"insert and removeAt", function()
     local a = names:copy()
     a:insert(1, "w")
     return a:removeAt(2) .. a:join("")
   end, "xwyz"},
  {"insert out of bounds", function() names:copy():insert(9, "v") end, error = "position out of bounds"},
  {"remove by value", function() local a = names:copy() return tostring(a:remove("y")) .. a:join("") end, "truexz"},
  {"concat", function() return names:concat({"u"}, "v").length end, 5},
  {"reverse", function() return names:copy():reverse():join("") end, "zyx"},
  {"shift and unshift", function() local a = names:copy() a:unshift("a") return a:shift() .. a.length end, "a3"},
  {"map and filter", function()
     return names:map(function(v) return v:upper() end):filter(function(v) return v ~= "Y" end):join("")
   end, "XZ"},
  {"sort", function() return names:copy():reverse():sort():join("") end, "xyz"},
  {"contains", function() return names:contains("z") and not names:contains("q") end, true},
  {"an array goes back as an array", function() return Reflect.copy(names).length end, 3},
}
