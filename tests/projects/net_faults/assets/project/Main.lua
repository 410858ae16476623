-- Network faults while the frame loop runs. Every case ends in an error the script catches,
-- or an "ioError", within its time-out, and frames keep coming all the while: the longest gap
-- between two frames is reported. URL loading and Net.Http run in the background; the socket
-- cases block, so they run on a script thread, which sends each result back. The test's HTTP
-- server's port is in /port.lua. One line per case; the exit code is 3 once all reported.
local Net, Sys = Lib.Media.Net, Lib.Sys
local Thread = Sys.VM.Thread
local base = 'http://127.0.0.1:' .. require('/port.lua')
local LIMIT = 1.5 -- seconds every case may wait
local SLACK = 2.5 -- what a loaded machine may add to it

-- A listener whose backlog is full answers no further connection, like a host that drops
-- packets; a listener nobody accepts from takes connections and never says a word.
local full = Sys.Net.Socket.new() full:bind('127.0.0.1', 0) full:listen(1)
local fullPort = full:host().port
local fillers = {}
for i = 1, 2 do
  fillers[i] = Sys.Net.Socket.new() fillers[i]:setTimeout(5) fillers[i]:connect('127.0.0.1', fullPort)
end
local mute = Sys.Net.Socket.new() mute:bind('127.0.0.1', 0) mute:listen(8)
local mutePort = mute:host().port

local pending, started = 0, {}
local function report(name, kind, reason, seconds)
  seconds = seconds or (Sys.getTime() - started[name]) / 1000
  print(string.format('%s: %s within the time-out: %s (%s)', name, kind,
    tostring(seconds <= LIMIT + SLACK), tostring(reason)))
  pending = pending - 1
end

local function load(name, url)
  pending = pending + 1
  started[name] = Sys.getTime()
  local request = Net.URLRequest.new(url)
  request.idleTimeout = LIMIT * 1000
  local loader = Net.URLLoader.new()
  loader:addEventListener('complete', function() report(name, 'complete') end)
  loader:addEventListener('ioError', function(e) report(name, 'ioError', e.text) end)
  loader:load(request)
end

local function http(name, url)
  pending = pending + 1
  started[name] = Sys.getTime()
  local h = Sys.Net.Http.new(url)
  h.cnxTimeout = LIMIT
  h.onData = function() report(name, 'data') end
  h.onError = function(e) report(name, 'error', e) end
  h:request(false)
end

load('URLLoader, unreachable host', 'http://127.0.0.1:' .. fullPort .. '/')
load('URLLoader, a server that never answers', 'http://127.0.0.1:' .. mutePort .. '/')
http('Net.Http, unreachable host', 'http://127.0.0.1:' .. fullPort .. '/')
http('Net.Http, reset mid-transfer', base .. '/reset')
http('Net.Http, a server that never answers', base .. '/hang')

local names = {
  'socket, unreachable host', 'TLS socket, unreachable host',
  'socket, a server that never answers', 'TLS socket, a server that never answers',
}
pending = pending + #names
local worker = Thread.create([[
  local Net, SSL = Lib.Sys.Net, Lib.Sys.SSL
  local m = Lib.Sys.VM.Thread._.readMessage(true)
  local function case(name, f)
    local started = Lib.Sys.getTime()
    local ok, e = pcall(f)
    m.main:sendMessage({ name = name, ok = ok, reason = tostring(e), seconds = (Lib.Sys.getTime() - started) / 1000 })
  end
  local function socket(tls)
    local s = tls and SSL.Socket.new() or Net.Socket.new()
    if tls then s.verifyCert = false end
    s:setTimeout(m.limit)
    return s
  end
  case(m.names[1], function() socket(false):connect('127.0.0.1', m.full) end)
  case(m.names[2], function() socket(true):connect('127.0.0.1', m.full) end)
  case(m.names[3], function() local s = socket(false) s:connect('127.0.0.1', m.mute) s.input:readByte() end)
  case(m.names[4], function() socket(true):connect('127.0.0.1', m.mute) end)
]])
worker:sendMessage({ main = Thread._.current(), names = names, limit = LIMIT, full = fullPort, mute = mutePort })

-- Gaps are counted from the first frame on: what comes before it is the program's start.
local last, longest, frames = nil, 0, 0
Lib.Media.Display.stage:addEventListener('enterFrame', function()
  frames = frames + 1
  local now = Sys.getTime()
  if last and now - last > longest then longest = now - last end
  last = now
  local m = Thread._.readMessage(false)
  if m ~= nil then report(m.name, m.ok and 'no error' or 'error', m.reason, m.seconds) end
  if pending == 0 then
    print('frames kept coming, the longest gap under a second: ' .. tostring(longest < 1000))
    Lib.Media.System.exit(3)
  elseif frames > 60 * 30 then
    print('gave up waiting')
    Lib.Media.System.exit(1)
  end
end)
