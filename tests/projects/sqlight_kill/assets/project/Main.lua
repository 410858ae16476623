-- Writes rows and reads or closes none of the results, then waits to be killed: every write
-- must be in the file by the time its request returned.
local db = Lib.SQLight.Connection.new("kept.db")
db:request("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, note TEXT)")
db:request("INSERT INTO t (name, note) VALUES (?, ?) RETURNING id", { "first", "returning" })
for i = 2, 5 do
  db:request("INSERT INTO t (name, note) VALUES (?, ?)", { "row " .. i, nil })
end
db:request("SELECT count(*) FROM t")
db:request("INSERT INTO t (name, note) VALUES (?, ?) RETURNING id, name", table.pack("last", nil))
print("written")
Lib.Media.Display.stage:addEventListener("enterFrame", function() end)
