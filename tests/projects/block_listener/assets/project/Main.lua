-- A frame listener waits for a message that no one sends: only a signal can end it.
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  print("waiting")
  Lib.Sys.VM.Thread._.readMessage(true)
  print("woken")
end)
