-- The end of every program: a few frames run the frame statements, then the run ends with
-- the fuzzer's own exit code. A timer ends it too, should the program have spoiled the frames.
local done, frames = false, 0
local function finish()
  if done then return end
  done = true
  pcall(collectgarbage, "restart")
  pcall(gcnow)
  print("FUZZ-END")
  EXIT(37)
end
pcall(function()
  STAGE:addEventListener("enterFrame", function()
    frames = frames + 1
    for _, f in ipairs(FRAMES) do pcall(f) end
    if frames >= 4 then finish() end
  end)
end)
pcall(function()
  local t = Lib.Media.Utils.Timer.new(500, 1)
  t:addEventListener("timer", finish)
  t:start()
end)
