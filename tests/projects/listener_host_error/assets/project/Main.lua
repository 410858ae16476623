-- A host function as the listener: its error escapes the listener itself.
Lib.Media.Display.stage:addEventListener("enterFrame", Lib.Sys.throw)
