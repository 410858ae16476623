-- Talks to the test's HTTP server (its port is in /port.lua) through URLLoader and Net.Http,
-- prints one line per case, and exits with code 3 once every case has reported. Frames keep
-- running meanwhile: "frames" counts them.
local base = "http://127.0.0.1:" .. require("/port.lua")
local Net, Events = Lib.Media.Net, Lib.Media.Events
local pending, frames = 0, 0

Lib.Media.Display.stage:addEventListener(Events.Event._.ENTER_FRAME, function() frames = frames + 1 end)

local function done()
  pending = pending - 1
  if pending == 0 then
    print("all done after frames>0: " .. tostring(frames > 0))
    Lib.Media.System.exit(3)
  end
end

local function load(name, path, setup)
  pending = pending + 1
  local request = Net.URLRequest.new(base .. path)
  local loader = Net.URLLoader.new()
  if setup then setup(request, loader) end
  local status = "-"
  loader:addEventListener("httpStatus", function(e) status = e.status end)
  loader:addEventListener("complete", function()
    local data = loader.data
    if loader.dataFormat == "binary" then data = "bytes " .. data.length end
    print(name .. " complete " .. status .. " " .. tostring(data))
    done()
  end)
  loader:addEventListener("ioError", function(e)
    print(name .. " ioError " .. status .. " " .. tostring(loader.data))
    done()
  end)
  loader:load(request)
end

load("get", "/echo?q=1", function(r)
  r.requestHeaders = { Net.URLRequestHeader.new("X-Test", "yes") }
end)
load("post", "/echo", function(r)
  local v = Net.URLVariables.new()
  v.name = "a b"
  r.method = Net.URLRequestMethod.POST
  r.data = v
end)
load("redirect", "/redirect/rel")
load("missing", "/status/404")
load("binary", "/bytes/1000", function(_, l) l.dataFormat = Net.URLLoaderDataFormat.BINARY end)

pending = pending + 1
local http = Lib.Sys.Net.Http.new(base .. "/echo")
http:setParameter("k", "v")
http.onStatus = function(s) print("http status " .. s) end
http.onData = function(d) print("http data " .. d); done() end
http.onError = function(e) print("http error " .. e); done() end
http:request(false)
print("request returned before its answer: " .. tostring(http.responseData == nil))

-- A large binary body: the same string in onData and in responseData, every byte in place.
pending = pending + 1
local big = Lib.Sys.Net.Http.new(base .. "/bytes/9000001")
big.onData = function(d)
  local intact = #d == 9000001 and big.responseData == d
  for i = 1, #d, 997 do
    if d:byte(i) ~= (i - 1) % 251 then intact = false break end
  end
  intact = intact and d:byte(#d) == 9000000 % 251
  print("http big body intact: " .. tostring(intact))
  done()
end
big.onError = function(e) print("http big error " .. e); done() end
big:request(false)
