-- callMethodSafe passes the object to a method written in Lua, as callMethod does.
local counter = { n = 41 }
function counter:add(k) return self.n + k end
local viaSafe = Lib.Reflect.callMethodSafe(counter, "add", { 1 }, function(e) print("error: " .. e) end)
local viaCall = Lib.Reflect._.callMethod(counter, counter.add, { 1 })
print("results", viaSafe, viaCall)
Lib.Media.System.exit(viaSafe == viaCall and viaSafe or 1)
