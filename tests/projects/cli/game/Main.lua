-- Reads its files every way a script can (the module loader, the Project module, a thread
-- started from a project path), reports what it found, and exits with code 5 on the first frame.
local util = require("/lib/util.lua")
local text = Lib.Project.getText("/data.txt")
local bytes = Lib.Project.getBytes("/data.txt")
local worker = Lib.Sys.VM.Thread.create("/worker.lua")
worker:sendMessage(Lib.Sys.VM.Thread._.current())
local frames = 0
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  frames = frames + 1
  local answer = Lib.Sys.VM.Thread._.readMessage(false)
  if answer == nil and frames < 600 then return end
  print(("cli project: %s|%s|%d|%s|%s"):format(util.greet("zip"), text, bytes.length, tostring(answer),
    Lib.Sys.version))
  Lib.Media.System.exit(5)
end)
