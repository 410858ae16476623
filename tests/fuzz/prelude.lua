-- Helpers of the generated programs. Every statement of a program is one line that calls
-- them; each helper runs its work under pcall, so that a statement's script error never ends
-- the program, and keeps what it made in the pool P, where later statements find it.
local EXIT = Lib.Media.System.exit
local STAGE = Lib.Media.Display.stage
local P = {}
local unpack = table.unpack
local function at(path)
  local v = _ENV
  for k in path:gmatch("[^.]+") do
    local ok, child = pcall(function() return v[k] end)
    if not ok or child == nil then return nil end
    v = child
  end
  return v
end
local function keep(dst, ok, ...)
  if ok and dst and select("#", ...) > 0 and (...) ~= nil then P[dst] = (...) end
end
-- Construct through a class entry's new.
local function N(dst, path, ...)
  local e = at(path)
  keep(dst, pcall(function(...) return e.new(...) end, ...))
end
-- Method call (colon form), dot form, field read, field write.
local function M(dst, i, name, ...)
  local o = P[i]
  keep(dst, pcall(function(...) return o[name](o, ...) end, ...))
end
local function D(dst, i, name, ...)
  local o = P[i]
  keep(dst, pcall(function(...) return o[name](...) end, ...))
end
local function G(dst, i, name)
  local o = P[i]
  keep(dst, pcall(function() return o[name] end))
end
local function S(i, name, v)
  local o = P[i]
  pcall(function() o[name] = v end)
end
-- A function at a path (a module function, or a static through a class's _).
local function F(dst, path, ...)
  local f = at(path)
  keep(dst, pcall(function(...) return f(...) end, ...))
end
local function T(dst, path, name, ...)
  local c = at(path)
  keep(dst, pcall(function(...) return c._[name](...) end, ...))
end
-- A pool value read into a Lua local, so that a statement can hold it past a collection.
local function X(f) pcall(f) end

-- Hostile values.
local nan = 0 / 0
local function deep(n)
  local r = {}
  local t = r
  for i = 1, n do
    local u = {}
    t[1] = u
    t.x = i
    t = u
  end
  return r
end
local function shared(n)
  local t = {1, "a"}
  for _ = 1, n do t = {t, t} end
  return t
end
local function cyc()
  local t = {1, 2}
  t.self = t
  t[3] = t
  return t
end
local function meta()
  return setmetatable({1}, {
    __index = function() error("index") end,
    __newindex = function() error("newindex") end,
    __tostring = function() error("tostring") end,
    __len = function() return -1 end,
    __eq = function() return true end,
    __call = function() return 1 end,
    __pairs = function() error("pairs") end,
  })
end
local function longs(n) return string.rep("\255A\0%s", n) end
local function bad() error("from a callback") end
local function yielder(...) return coroutine.yield(...) end
local function gcnow() collectgarbage() collectgarbage() end
local function chunk()
  local ok, b = pcall(string.dump, function(a) return a + 1 end)
  if not ok then return "" end
  local n = #b
  local i = (n * 7) % (n - 4) + 3
  return b:sub(1, i - 1) .. "\127" .. b:sub(i + 1)
end

-- Debug library and finalizer tricks.
local function method(i, name)
  local o = P[i]
  local ok, f = pcall(function() return o[name] end)
  if ok and type(f) == "function" then return o, f end
  return o, nil
end
-- Replace an upvalue of one host function by another's and call it on a third receiver.
local function UP(i, a, j, b, k, n, ...)
  local _, f = method(i, a)
  local _, g = method(j, b)
  if not f then return end
  pcall(function(...)
    if g then
      local _, v = debug.getupvalue(g, n)
      debug.setupvalue(f, n, v)
    else
      debug.setupvalue(f, n, P[k])
    end
    f(P[k], ...)
  end, ...)
end
-- Read an upvalue of a host function into the pool.
local function GU(dst, i, a, n)
  local _, f = method(i, a)
  if f then keep(dst, pcall(function() return select(2, debug.getupvalue(f, n)) end)) end
end
-- Finalize an object by hand, then use it and a method read before.
local function FIN(i, a, ...)
  local o, f = method(i, a)
  pcall(function(...)
    local m = debug.getmetatable(o)
    m.__gc(o)
    if f then f(o, ...) end
    return o[a](o, ...)
  end, ...)
end
-- Keep a method alive in another table's finalizer, drop the object, and call the method
-- from the finalizer and afterwards.
local RES = {}
local function GC(i, a, ...)
  local _, f = method(i, a)
  if not f then return end
  local args = table.pack(...)
  local o = P[i]
  P[i] = nil
  setmetatable({}, {__gc = function()
    RES[#RES + 1] = f
    pcall(f, o, unpack(args, 1, args.n))
  end})
  o = nil
  gcnow()
  for _, g in ipairs(RES) do pcall(g, nil, unpack(args, 1, args.n)) end
end
-- Read a host object's user value into the pool, replace it with another object's user value
-- (or with a pool value), then use the object and a method read before.
local function UV(dst, i, j, a, n, ...)
  local o, f = method(i, a)
  keep(dst, pcall(debug.getuservalue, o, n))
  pcall(function(...)
    local v = P[j]
    if type(v) == "userdata" then v = debug.getuservalue(v, n) end
    debug.setuservalue(o, v, n)
    if f then f(o, ...) end
    return o[a](o, ...)
  end, ...)
end
-- Give one object another's metatable (or none), then use it.
local function MT(i, j, a, ...)
  local o = P[i]
  pcall(function(...)
    local m = j and debug.getmetatable(P[j]) or nil
    debug.setmetatable(o, m)
    return o[a](o, ...)
  end, ...)
end
-- Run calls inside a coroutine: resumed twice, then left suspended or closed.
local COS = {}
local function CO(close, f)
  local co = coroutine.create(function()
    f()
    coroutine.yield(1)
    f()
  end)
  pcall(coroutine.resume, co)
  pcall(coroutine.resume, co)
  if close then pcall(coroutine.close, co) else COS[#COS + 1] = co end
end
-- A host function called directly as a coroutine's body.
local function CW(i, a, ...)
  local o, f = method(i, a)
  if f then pcall(coroutine.wrap(f), o, ...) end
end
-- The unrestricted loader, if a script can find one.
local function LD()
  pcall(function()
    local _, u = debug.getupvalue(load, 1)
    if type(u) == "function" then pcall(u, chunk(), "c", "b") end
  end)
  pcall(load, chunk(), "c", "b")
  pcall(load, chunk(), "c", {})
end
-- Listeners on every frame.
local FRAMES = {}
local function ON(f) FRAMES[#FRAMES + 1] = f end
local function HOOK(f)
  pcall(debug.sethook, function() pcall(f) end, "", 1000)
  pcall(f)
  pcall(debug.sethook)
end
P[0] = STAGE
