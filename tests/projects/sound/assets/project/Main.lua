-- Sounds as a script meets them. The test puts "dc.wav" (100 ms at one level), "long.wav"
-- (a second at another) and "garbage.ogg" beside the binary, listens to what is played
-- through SDL's disk driver, and reads the lines printed here.
local Audio = Lib.Media.Audio
local Event = Lib.Media.Events.Event
local IOErrorEvent = Lib.Media.Events.IOErrorEvent
local exit = Lib.Media.System.exit

print("classes " .. tostring(Audio.SoundChannel ~= nil) .. " " .. tostring(Audio.SoundMixer ~= nil)
  .. " " .. Event.SOUND_COMPLETE .. " " .. Event.ID3)

-- Synchronous loads raise catchable errors.
local ok, err = pcall(function()
  local bytes = Lib.Media.Utils.ByteArray.new()
  bytes:writeUTFBytes("no sound in here")
  bytes.position = 0
  Audio.Sound.new():loadCompressedDataFromByteArray(bytes, bytes.length)
end)
print("bytes error " .. tostring(not ok) .. " " .. tostring(err))

local missing = Audio.Sound.new("missing.ogg")
missing:addEventListener(IOErrorEvent.IO_ERROR, function(e) print("ioError " .. e.text) end)
local garbage = Audio.Sound.new({ url = "garbage.ogg" })
garbage:addEventListener(IOErrorEvent.IO_ERROR, function(e) print("ioError " .. e.text) end)

local function finish()
  -- A sound looping for ever: the instance's end closes it, the exit ends the run.
  local long = Audio.Sound.new()
  long:addEventListener(Event.COMPLETE, function()
    local forever = long:play(0, 1000000)
    local frames = 0
    Lib.Media.Display.stage:addEventListener(Event.ENTER_FRAME, function()
      frames = frames + 1
      if frames == 10 and forever.position > 0 then
        print("looping " .. tostring(forever.leftPeak > 0.1))
        exit(3)
      end
    end)
  end)
  long:load("long.wav")
end

local dc = Audio.Sound.new("dc.wav")
dc:addEventListener(Event.COMPLETE, function()
  print("length " .. math.floor(dc.length + 0.5) .. " bytes " .. dc.bytesLoaded .. "/" .. dc.bytesTotal)
  local master = Audio.SoundMixer.soundTransform
  print("master " .. master.volume .. " " .. master.pan)
  -- Twice, at half volume, panned full left: the right speaker silent.
  local channel = dc:play(0, 2, Audio.SoundTransform.new(0.5, -1))
  channel:addEventListener(Event.SOUND_COMPLETE, function()
    print("complete " .. math.floor(channel.position + 0.5))
    finish()
  end)
end)
