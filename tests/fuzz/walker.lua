-- Lists what a script can reach under Lib, one line per entry, for the fuzzer's generator:
--   API <tab> path <tab> kind <tab> names
-- kind is "fn" (a function), "class" (an entry with new and _, names: the members of an
-- object it constructs with no arguments), "static" (names: the static members of _),
-- "object" (a host object reached as a value, names: its members) or "value".
local R = Lib.Reflect and Lib.Reflect._
local seen = {}

local function list(v)
  local out = {}
  if R == nil then return out end
  local ok, names = pcall(R.fields, v)
  if not ok or names == nil then return out end
  if type(names) == "table" then
    for _, n in ipairs(names) do out[#out + 1] = tostring(n) end
  else
    local okl, len = pcall(function() return names.length end)
    if okl and type(len) == "number" then
      for i = 0, len - 1 do out[#out + 1] = tostring(names[i]) end
    end
  end
  table.sort(out)
  return out
end

local function emit(path, kind, names)
  print("API\t" .. path .. "\t" .. kind .. "\t" .. table.concat(names or {}, ","))
end

local function walk(path, v, depth)
  if depth > 6 then return end
  local t = type(v)
  if t == "function" then
    emit(path, "fn")
  elseif t == "userdata" then
    if seen[v] then return end
    seen[v] = true
    emit(path, "object", list(v))
  elseif t == "table" then
    if seen[v] then return end
    seen[v] = true
    local ok, new = pcall(function() return v.new end)
    local okc, cls = pcall(function() return v._ end)
    if okc and cls ~= nil then emit(path, "static", list(cls)) end
    if ok and type(new) == "function" then
      local okn, obj = pcall(new)
      emit(path, "class", okn and type(obj) == "userdata" and list(obj) or {})
    end
    local keys = {}
    local okp = pcall(function()
      for k in pairs(v) do if type(k) == "string" then keys[#keys + 1] = k end end
    end)
    if not okp then return end
    table.sort(keys)
    for _, k in ipairs(keys) do
      if k ~= "_" and k ~= "new" then
        local okg, child = pcall(function() return v[k] end)
        if okg then
          if type(child) == "function" or type(child) == "table" or type(child) == "userdata" then
            walk(path .. "." .. k, child, depth + 1)
          else
            emit(path .. "." .. k, "value")
          end
        end
      end
    end
  end
end

walk("Lib", Lib, 0)
print("API-END")
Lib.Media.System.exit(0)
