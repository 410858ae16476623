-- A small site: static pages from assets/site and a Lua page that looks fruit up in an SQLite
-- table. Open http://localhost:8080/ while it runs.
local db = Lib.SQLight.Connection.new("fruit.db")
db:request("CREATE TABLE IF NOT EXISTS fruit (name TEXT PRIMARY KEY, color TEXT, price REAL)")
for _, f in ipairs({ { "apple", "red", 0.5 }, { "banana", "yellow", 0.25 }, { "kiwi", "green", 0.4 } }) do
  db:request("INSERT OR REPLACE INTO fruit (name, color, price) VALUES (?, ?, ?)", f)
end
db:close()

Lib.WebServer.start("localhost", 8080, "assets/site", function(url, code, text)
  print(code .. " " .. text .. "  /" .. url)
end)
print("Serving assets/site on http://localhost:8080/")
