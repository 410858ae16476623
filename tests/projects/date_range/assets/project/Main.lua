-- A UTC time from fields far outside any calendar is a clear error, as in the constructor,
-- not an overflow; ordinary fields still give their time. Exit 0 when both hold.
local makeUtc = Lib.Sys.DateTools._.makeUtc
local ok, err = pcall(makeUtc, 2 ^ 53, 0, 1, 0, 0, 0)
print(ok, err)
local refused = not ok and tostring(err):find("Date field out of range", 1, true) ~= nil
local t = makeUtc(1970, 0, 2, 0, 0, 0)
print(t)
Lib.Media.System.exit((refused and t == 86400000) and 0 or 1)
