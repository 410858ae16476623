-- No configuration: the folder's Main.lua runs with the defaults.
print("plain project ran")
Lib.Media.System.exit(4)
