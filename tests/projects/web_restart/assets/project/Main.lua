-- Serves www on 127.0.0.1 (a port the system picks) and counts its runs in runs.txt. A request
-- for restart.txt restarts the script world while the server's pool holds prepared instances;
-- the second run serves again, and a request for bye.txt ends the process with code 7.
local f = io.open("runs.txt", "r")
local n = f and tonumber(f:read("a")) or 0
if f then f:close() end
n = n + 1
local w = assert(io.open("runs.txt", "w"))
w:write(tostring(n))
w:close()
print("run " .. n)
Lib.WebServer.start("127.0.0.1", 0, "www", function(url, code, text)
  print("run " .. n .. " complete " .. url .. " " .. code)
  if url == "restart.txt" then Lib.Media.System.restart() end
  if url == "bye.txt" then Lib.Media.System.exit(7) end
end)
