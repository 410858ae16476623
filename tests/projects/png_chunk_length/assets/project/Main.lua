-- A 315-byte PNG whose data chunk claims 2 GB is refused before the decoder sizes a buffer
-- for it. Exit 0 when it is refused so.
local bytes = Lib.Project.getBytes("/chunk.png")
local ok, err = pcall(Lib.Media.Display.BitmapData._.fromBytes, bytes)
print(ok, err)
Lib.Media.System.exit((not ok and tostring(err):find("truncated PNG chunk", 1, true)) and 0 or 1)
