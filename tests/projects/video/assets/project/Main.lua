-- Plays the clip the test put beside the project (64x48, 10 pictures a second for 2 s, a
-- yellow bar whose left edge is at 2 * n in picture n) into a Video and a stage video, from a
-- file and over http, and checks a broken and a missing file. Prints "ok <step>" for each step
-- and exits with 0 when all went well, 3 at the first failure. It exits while a stream still
-- plays, so that the teardown has one to stop.
local Media = Lib.Media
local Net, Display, Events = Media.Net, Media.Display, Media.Events
local stage = Display.stage

local function fail(what)
  print("FAIL " .. what)
  Media.System.exit(3)
  error(what)
end
local function check(ok, what)
  if not ok then fail(what) end
end

-- The picture a bitmap of the video shows: where the bar begins, over 2 (at `scale`).
local function pictureOf(video, scale)
  local canvas = Display.BitmapData.new(64 * scale, 48 * scale, false, 0xFF000000)
  canvas:draw(video)
  for x = 0, 64 * scale - 1 do
    local p = canvas:getPixel(x, 24 * scale)
    local luma = ((p >> 16) & 255) * 0.3 + ((p >> 8) & 255) * 0.59 + (p & 255) * 0.11
    if luma > 128 then return math.floor(x / scale / 2 + 0.5) end
  end
  return -1
end

-- The entries scripts reach.
check(Events.NetStatusEvent.NET_STATUS == "netStatus", "NetStatusEvent")
check(Events.StageVideoEvent.RENDER_STATE == "renderState", "StageVideoEvent")
check(Events.StageVideoEvent.RENDER_STATUS_SOFTWARE == "software", "StageVideoEvent status")
check(Media.CameraPosition.FRONT == "front", "CameraPosition")
check(Display.StageVideo ~= nil and Display.Video.new ~= nil, "video classes")
local Camera = Media.Camera._
if Camera.isSupported then
  check(#Camera.names > 0 and Camera.getCamera() ~= nil, "a camera")
else
  check(Camera.getCamera() == nil and Camera.getCamera("0") == nil, "no camera")
end
print("ok entries, cameras: " .. tostring(Camera.isSupported))

local connection = Net.NetConnection.new()
connection:connect(nil)
local stream = Net.NetStream.new(connection)
local video = Display.Video.new(128, 96)
video.smoothing = false
video:attachNetStream(stream)
stage:addChild(video)
local plane = stage.stageVideos[1]
local states = {}
plane:addEventListener(Events.StageVideoEvent.RENDER_STATE, function(e) states[#states + 1] = e.status end)
plane.viewPort = Media.Geom.Rectangle.new(200, 100, 64, 48)
plane:attachNetStream(stream)

local meta
stream.client = { onMetaData = function(info) meta = info end }
local url = Lib.Project.getText("/url.txt")
local steps = {}
local errors = {}
stream:addEventListener(Events.IOErrorEvent.IO_ERROR, function(e) errors[#errors + 1] = e.text end)

local step = 1
local function nextStep()
  step = step + 1
  if steps[step] then steps[step].start() end
end

local checkedAt = {}
stream:addEventListener(Events.NetStatusEvent.NET_STATUS, function(e)
  local s = steps[step]
  if s and s.status then s.status(e.info.code, e.info) end
end)

steps = {
  { -- play the file; pictures at their time; the end
    start = function() stream:play("assets/project/clip.mp4") end,
    status = function(code)
      if code == "NetStream.Play.Stop" then
        check(meta and meta.width == 64 and meta.height == 48 and math.abs(meta.duration - 2) < 0.05, "metadata")
        check(math.abs(meta.framerate - 10) < 0.01, "frame rate")
        check(#checkedAt >= 3, "pictures checked while playing")
        check(pictureOf(video, 2) == 19, "the last picture stays")
        check(states[1] == "software", "render state")
        print("ok play")
        nextStep()
      end
    end,
    frame = function()
      local t = stream.time
      if t > 0.3 then
        local p = pictureOf(video, 2)
        -- A starved machine may show a picture late (the decoder is behind), never early.
        check(p >= 0 and p <= t * 10 + 1.5 and p >= t * 10 - 8, "picture " .. p .. " at " .. t)
        checkedAt[#checkedAt + 1] = t
      end
    end,
  },
  { -- seek while paused
    start = function()
      stream:pause()
      stream:seek(1.0)
    end,
    status = function(code)
      if code == "NetStream.Seek.Notify" then steps[step].seeked = true end
    end,
    frame = function()
      local s = steps[step]
      if s.seeked and pictureOf(video, 2) == 10 then
        check(math.abs(stream.time - 1.0) < 1e-6, "time after the seek")
        print("ok seek")
        nextStep()
      end
    end,
  },
  { -- over http
    start = function() stream:play(url) end,
    status = function(code, info)
      if code == "NetStream.Buffer.Full" then
        print("ok http")
        nextStep()
      elseif info.level == "error" then
        fail("http: " .. tostring(info.description))
      end
    end,
  },
  { -- a missing and a broken file
    start = function() stream:play("assets/project/missing.mp4") end,
    status = function(code, info)
      if code == "NetStream.Play.StreamNotFound" then
        check(info.description:find("missing.mp4", 1, true), "missing file named")
        stream:play("assets/project/broken.mp4")
      elseif code == "NetStream.Play.Failed" then
        check(info.description:find("broken.mp4", 1, true), "broken file named")
        -- the "ioError" of the broken file follows its status event
        check(#errors == 1 and errors[1]:find("missing.mp4", 1, true), "io errors")
        print("ok errors")
        nextStep()
      end
    end,
  },
  { -- leave one playing for the teardown
    start = function() stream:play("assets/project/clip.mp4") end,
    status = function(code)
      if code == "NetStream.Buffer.Full" then
        print("ok all")
        Media.System.exit(0)
      end
    end,
  },
}

stage:addEventListener(Events.Event.ENTER_FRAME, function()
  local s = steps[step]
  if s and s.frame then s.frame() end
end)
steps[1].start()
