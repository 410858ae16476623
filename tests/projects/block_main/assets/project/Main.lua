-- Waits in its main chunk for a message that no one sends: only a signal can end it.
print("waiting")
Lib.Sys.VM.Thread._.readMessage(true)
print("woken")
