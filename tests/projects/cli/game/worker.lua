-- Answers the main script from a thread whose script is a project file.
local main = Lib.Sys.VM.Thread._.readMessage(true)
main:sendMessage("worker ran")
