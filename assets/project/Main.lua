-- The shipped project: greets from inside Brindle.
local util = require("/lib/greeting.lua")
print(util.greet("Brindle " .. Lib.Sys.version))
