-- A listener that never returns.
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  print("spinning")
  while true do end
end)
