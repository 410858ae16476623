Lib.Media.System.exit(4)
