-- Ends the run with exit code 3.
Lib.Media.System.exit(3)
