-- A JPEG whose Huffman table claims more symbols than a table holds is refused with a clear
-- error instead of being decoded past the table's end. Exit 0 when it is refused so.
local bytes = Lib.Project.getBytes("/tables.jpg")
local ok, err = pcall(Lib.Media.Display.BitmapData._.fromBytes, bytes)
print(ok, err)
Lib.Media.System.exit((not ok and tostring(err):find("bad DHT header", 1, true)) and 0 or 1)
