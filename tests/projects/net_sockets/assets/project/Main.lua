-- TCP and TLS from a script on the main thread, without blocking: each side is driven in turn
-- and waits with select. The results go to result.txt, one case a line; the TLS files
-- (ca.crt, localhost.*, other.test.*) and port.txt are put beside the program by the test.
local Net, SSL, File = Lib.Sys.Net, Lib.Sys.SSL, Lib.Sys.IO.File._
local select = Net.Socket._.select
local results = {}

local function check(name, f)
  local ok, v = pcall(f)
  results[#results + 1] = name .. '=' .. (ok and tostring(v) or ('error ' .. tostring(v)))
end

local function blocked(f, ...)
  local ok, e = pcall(f, ...)
  if ok then return false end
  if not tostring(e):find('Blocked', 1, true) then error(e, 0) end
  return true
end

check('tcp echo', function()
  local server = Net.Socket.new()
  server:bind('127.0.0.1', 0)
  server:listen(1)
  local client = Net.Socket.new()
  client:setBlocking(false)
  client:connect('127.0.0.1', server:host().port)
  local peer = server:accept()
  peer:setBlocking(false)
  assert(blocked(peer.input.readByte, peer.input))
  client.output:writeString('hello\n')
  peer:waitForRead()
  peer.output:writeString(peer.input:readLine():upper() .. '\n')
  client:waitForRead()
  local back = client.input:readLine()
  client:close() peer:close() server:close()
  return back
end)

check('tls both sides non-blocking', function()
  local server = SSL.Socket.new()
  server.verifyCert = false
  server:setCertificate('localhost.crt', 'localhost.key')
  server:addSNICertificate(function(name) return name == 'other.test' end, 'other.test.crt', 'other.test.key')
  server:bind('127.0.0.1', 0)
  server:listen(1)
  local client = SSL.Socket.new()
  client:setCA('ca.crt')
  client:setHostname('other.test')
  client:setBlocking(false)
  client:connect('127.0.0.1', server:host().port)
  local peer = server:accept()
  peer:setBlocking(false)
  local rounds = 0
  while not (client.handshakeDone and peer.handshakeDone) do
    rounds = rounds + 1
    assert(rounds < 200, 'the handshake does not end')
    for _, s in ipairs({client, peer}) do
      if not s.handshakeDone then blocked(s.handshake, s) end
    end
    if not (client.handshakeDone and peer.handshakeDone) then select({client, peer}, nil, nil, 1) end
  end
  client:write('secret\n')
  peer:waitForRead()
  local got = peer.input:readLine()
  local cert = client:peerCertificate()
  client:close() peer:close() server:close()
  return cert.commonName .. ' ' .. cert:issuer('CN') .. ' ' .. got
end)

check('tls verification fails with the wrong name', function()
  local server = SSL.Socket.new()
  server.verifyCert = false
  server:setCertificate('localhost.crt', 'localhost.key')
  server:bind('127.0.0.1', 0)
  server:listen(1)
  local client = SSL.Socket.new()
  client:setCA('ca.crt')
  client:setHostname('wrong.test')
  client:setBlocking(false)
  client:connect('127.0.0.1', server:host().port)
  local peer = server:accept()
  peer:setBlocking(false)
  for _ = 1, 200 do
    local ok, e = pcall(client.handshake, client)
    if ok then return 'verified' end
    if not tostring(e):find('Blocked', 1, true) then
      client:close() peer:close() server:close()
      return (tostring(e):match('does not verify') or tostring(e))
    end
    pcall(peer.handshake, peer)
    select({client, peer}, nil, nil, 1)
  end
  return 'no end'
end)

check('defaults', function()
  return tostring(SSL.Socket._.DEFAULT_VERIFY_CERT) .. ' ' .. tostring(SSL.Socket.new().verifyCert)
end)

-- Left open: the teardown closes it when the script exits.
local keep = Net.Socket.new()
keep:connect('127.0.0.1', tonumber(File.getContent('port.txt')))
keep:write('still here\n')

File.saveContent('result.txt', table.concat(results, '\n'))
Lib.Media.System.exit(0)
