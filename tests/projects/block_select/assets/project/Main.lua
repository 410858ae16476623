-- Waits in its main chunk on no socket for a billion seconds: only a signal can end it.
print("waiting")
Lib.Sys.Net.Socket._.select({}, {}, {}, 1e9)
print("woken")
