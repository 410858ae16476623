-- A progressive JPEG whose DC differences add up past the range of an int: the decoder gives
-- garbage pixels or an error, never undefined arithmetic. Exit 0 when the call returns.
local bytes = Lib.Project.getBytes("/dc.jpg")
local ok, err = pcall(Lib.Media.Display.BitmapData._.fromBytes, bytes)
print(ok, err)
Lib.Media.System.exit(0)
