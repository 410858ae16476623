-- Writes the archive the main script asks for and tells it so.
local Sys = Lib.Sys
local job = Sys.VM.Thread._.readMessage(true)
local B = Sys.IO.Bytes._
local text = Sys.Zip.Writer._.compress({ fileName = "docs/text.txt", data = B.ofString(job.text) }, 9)
local output = Sys.IO.File._.write(job.path)
Sys.Zip.Writer.new(output):write({
  { fileName = "docs/", data = B.alloc(0) },
  text,
  { fileName = "raw.bin", data = B.ofHex("000102ff") },
})
output:close()
job.main:sendMessage("written")
