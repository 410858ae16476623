-- Serves the folder www on 127.0.0.1 (the port the system picks) and prints every finished
-- request. A request for stop.txt stops the server; the test then checks that it has gone.
print("main sees Request=" .. tostring(Lib.Web.Request) .. " Response=" .. tostring(Lib.Web.Response))
Lib.WebServer.start("127.0.0.1", 0, "www", function(url, code, text)
  print("complete " .. url .. " " .. code .. " " .. text)
  if url == "stop.txt" then Lib.WebServer.stop("127.0.0.1", 0) end
end)
Lib.WebServer.stop("127.0.0.1", 1)  -- no such server: nothing happens
-- A second server whose pages' instances are made when their requests come (no pool), and
-- settings that are refused at the call.
Lib.WebServer.start("localhost", 0, "www", nil, {luaPoolSize = 0})
for _, bad in ipairs({"many", {luaPoolSize = -1}, {luaPoolThreads = 1.5}, {luaPoolSize = "8"}}) do
  local ok, err = pcall(Lib.WebServer.start, "127.0.0.1", 1, "www", nil, bad)
  print("options refused: " .. tostring(not ok) .. " " .. tostring(err))
end
