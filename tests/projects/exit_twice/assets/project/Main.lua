-- Asking to exit again while the run ends: the first request wins.
Lib.Media.Display.stage:addEventListener("deactivate", function()
  print("deactivate")
  Lib.Media.System.exit(9)
end)
Lib.Media.System.exit(4)
