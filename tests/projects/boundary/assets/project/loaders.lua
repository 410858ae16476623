-- The chunk loaders as Lua's own, but text only; this file starts with a byte-order mark.
local run = require("/cases.lua")

local dir = os.tmpname()
os.remove(dir)
local function write(name, content)
  local path = dir .. "_" .. name
  local f = assert(io.open(path, "wb"))
  f:write(content)
  f:close()
  return path
end
local binary = string.dump(function() return 1 end)
local binaryFile = write("binary.lua", binary)
local yieldingFile = write("yielding.lua", "return coroutine.yield(1) + 1")
local bomFile = write("bom.lua", "\239\187\191return 7")
local textModule = write("textmod.lua", "\239\187\191return {answer = 42}")
write("binmod.lua", binary)
local refused = "attempt to load a binary chunk"

local function requireFromTemp(name)
  local saved = package.path
  package.path = dir .. "_?.lua"
  local ok, result = pcall(require, name)
  package.path = saved
  if not ok then error(result, 0) end
  return result
end

run {
  {"load keeps no loader in an upvalue", function() return debug.getupvalue(load, 1) end, nil},
  {"loadfile neither", function() return debug.getupvalue(loadfile, 1) end, nil},
  {"string.dump round trip refused", function() return select(2, load(binary)) end, refused .. " (mode is 't')"},
  {"binary through a reader function",
   function()
     local done = false
     return select(2, load(function() if done then return nil end done = true return binary end))
   end, refused .. " (mode is 't')"},
  {"binary with mode b", function() return select(2, load(binary, "b", "b")) end, refused .. " (mode is 't')"},
  {"text with mode b", function() return select(2, load("return 1", "n", "b")) end,
   "attempt to load a text chunk (mode is 'b')"},
  {"mode must be a string", function() return load("return 1", "n", {}) end,
   error = "bad argument #3 to 'load' (string expected, got table)"},
  {"argument errors name load", function() return load(nil) end, error = "bad argument #1 to 'load'"},
  {"text with an environment", function() return load("return x", "n", "t", {x = 5})() end, 5},
  {"reader function pieces", function()
     local parts = {"return ", "6"}
     local i = 0
     return load(function() i = i + 1 return parts[i] end)()
   end, 6},
  {"loadfile refuses a binary file", function() return select(2, loadfile(binaryFile)) end, refused .. " (mode is 't')"},
  {"dofile refuses a binary file", function() return dofile(binaryFile) end, error = refused},
  {"require refuses a binary module", function() return requireFromTemp("binmod") end, error = refused},
  {"the Lua searcher refuses it too", function()
     local saved = package.path
     package.path = dir .. "_?.lua"
     local ok, e = pcall(package.searchers[2], "binmod")
     package.path = saved
     return not ok and e:find(refused, 1, true) ~= nil
   end, true},
  {"require of a text module with a mark", function() return requireFromTemp("textmod").answer end, 42},
  {"loadfile with a mark", function() return loadfile(bomFile)() end, 7},
  {"dofile with a mark", function() return dofile(bomFile) end, 7},
  {"dofile can yield", function()
     local co = coroutine.wrap(function() return dofile(yieldingFile) end)
     local first = co()
     return first + co(41)
   end, 43},
  {"missing file", function() return select(2, loadfile(dir .. "_none.lua")) end,
   "cannot open " .. dir .. "_none.lua: No such file or directory"},
  {"project module with a mark", function() return require("/marked.lua").value end, "marked"},
  {"Debian's Lua C modules still load", function() return require("cjson").encode({1, 2}) end, "[1,2]"},
}
