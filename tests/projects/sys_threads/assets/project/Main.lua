-- A worker thread from a project file packs an archive and answers; a second thread spins
-- forever. The main script waits frame by frame for the answer, checks the archive and exits
-- with code 6: the exit's teardown has to stop the spinning thread for the process to end.
local Sys = Lib.Sys
local Thread = Sys.VM.Thread

local spinner = Thread.create("while true do end")
local worker = Thread.create("/worker.lua")
worker:sendMessage({ main = Thread._.current(), path = "out.zip", text = string.rep("brindle ", 500) })

local frames = 0
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  frames = frames + 1
  local answer = Thread._.readMessage(false)
  if answer == nil then
    if frames > 600 then Lib.Media.System.exit(1) end
    return
  end
  local input = Sys.IO.File._.read("out.zip")
  local entries = Sys.Zip.Reader.readZip(input)
  input:close()
  local names = {}
  for _, e in ipairs(entries) do
    names[#names + 1] = e.fileName .. "=" .. #Sys.Zip.Reader._.unzip(e):toString()
  end
  Sys.IO.File._.saveContent("result.txt", answer .. " " .. table.concat(names, ","))
  print("archive checked")
  Lib.Media.System.exit(6)
end)
