-- Counts its runs in runs.txt. The first run rewrites this very file and restarts: the next
-- run must still be this text, read at start, and ends with code 5.
local f = io.open("runs.txt", "r")
local n = f and tonumber(f:read("a")) or 0
if f then f:close() end
n = n + 1
local w = assert(io.open("runs.txt", "w"))
w:write(tostring(n))
w:close()
if n == 1 then
  local m = assert(io.open("assets/project/Main.lua", "w"))
  m:write("Lib.Media.System.exit(9)")
  m:close()
  Lib.Media.System.restart()
else
  Lib.Media.System.exit(5)
end
