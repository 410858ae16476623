-- Two runs, the second one started by a restart. The first run uses two databases and leaves
-- one of them open inside a transaction; the second waits until the test has written that
-- database from outside (go.txt appears), then reads it back and exits with code 7.
local SQLight = Lib.SQLight

local function check(ok, what)
  if not ok then error(what, 2) end
end

local function expectError(f, expected, ...)
  local ok, e = pcall(f, ...)
  check(not ok, "no error for " .. expected)
  check(e == expected, "error " .. tostring(e) .. " instead of " .. expected)
end

local function firstRun()
  local people = SQLight.Connection.new("people.db")
  local log = SQLight.Connection.new("log.db")

  people:request("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, score REAL, photo BLOB)")
  for _, p in ipairs({ { "Ann", 1.5 }, { "O'Hara", 2 } }) do
    people:request("INSERT INTO people (name, score) VALUES (?, ?)", { p[1], p[2] })
  end
  -- A nil ends a Lua sequence, so a NULL goes into the statement itself.
  people:request("INSERT INTO people (name, score) VALUES (?, NULL)", { "Bob" })
  check(people:lastInsertId() == 3, "last insert id")
  local rs = people:request("SELECT id, name, score AS points FROM people WHERE id >= ? ORDER BY id", { 2 })
  check(rs.nfields == 3 and rs.length == 2, "counts")
  local row = rs:next()
  check(row.id == 2 and row.name == "O'Hara" and row.points == 2.0, "row by column name")
  row = rs:next()
  check(row.name == "Bob" and row.points == nil, "NULL column")
  check(rs:next() == nil and not rs:hasNext(), "end of rows")
  rs:close()

  -- A blob written and read in place: five bytes from a project file, read into a cleared copy.
  local payload = Lib.Project.getBytes("/payload.bin")
  people:request("UPDATE people SET photo = zeroblob(?) WHERE id = ?", { payload.length, 1 })
  local blob = people:blobOpen("people", "photo", 1)
  check(blob:size() == 5, "blob size")
  blob:write(payload, 0, 5, 0)
  local buffer = Lib.Project.getBytes("/payload.bin")
  for i = 0, buffer.length - 1 do buffer:set(i, 0) end
  blob:read(buffer, 0, 5, 0)
  check(buffer:getString(0, 5) == "hello", "blob read back")
  blob:close()
  expectError(blob.size, "BLOB field not open", blob)
  local photo = people:request("SELECT photo FROM people WHERE name = ?", { "Ann" }):next().photo
  check(photo:getString(0, photo.length) == "hello", "blob column by name")

  log:request("CREATE TABLE log (n INTEGER, msg TEXT)")
  log:request("INSERT INTO log VALUES (?, ?)", { 1, "kept" })

  people:close()
  expectError(people.request, "Error while executing SELECT 1 (Database connection closed)",
    people, "SELECT 1")
  check(log:request("SELECT count(*) AS n FROM log"):next().n == 1, "the other connection works on")

  -- Left open, inside a transaction that holds the write lock: the restart's teardown must
  -- close it, and the uncommitted row must not survive.
  log:startTransaction()
  log:request("INSERT INTO log VALUES (?, ?)", { 2, "uncommitted" })
  print("first run done")
  Lib.Media.System.restart()
end

local function secondRun()
  print("second run waiting")
  Lib.Media.Display.stage:addEventListener("enterFrame", function()
    local go = io.open("go.txt", "r")
    if not go then return end
    go:close()
    local log = SQLight.Connection.new("log.db")
    local texts = {}
    for _, r in ipairs(log:request("SELECT n, msg FROM log ORDER BY n"):results()) do
      texts[#texts + 1] = r.n .. "=" .. r.msg
    end
    print("log: " .. table.concat(texts, " "))
    -- Not closed either: the exit's teardown closes it.
    Lib.Media.System.exit(7)
  end)
end

local f = io.open("runs.txt", "r")
local runs = (f and tonumber(f:read("a")) or 0) + 1
if f then f:close() end
local w = assert(io.open("runs.txt", "w"))
w:write(tostring(runs))
w:close()

local ok, e = pcall(runs == 1 and firstRun or secondRun)
if not ok then
  print("FAILED: " .. tostring(e))
  Lib.Media.System.exit(1)
end
