-- A progressive JPEG whose scans use a Huffman table the file never defines. Decoding it must
-- read nothing outside the decoder's tables; decoded or refused, the run then ends with 0.
local bytes = Lib.Project.getBytes("/scans.jpg")
print(pcall(Lib.Media.Display.BitmapData._.fromBytes, bytes))
Lib.Media.System.exit(0)
