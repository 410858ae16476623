-- A few lines for the console, then the run waits for its window to be closed.
print("Hello from the console")
print(1, nil, "x")
Lib.Sys.trace({ answer = 42 })
for i = 1, 3 do print("line " .. i) end
Lib.Sys.trace("console up")
