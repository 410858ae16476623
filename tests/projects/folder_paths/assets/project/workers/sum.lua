-- Sums the numbers up to the one asked for and answers the thread that asked.
local job = Lib.Sys.VM.Thread._.readMessage(true)
local sum = 0
for i = 1, job.upTo do sum = sum + i end
job.main:sendMessage("sum " .. sum)
