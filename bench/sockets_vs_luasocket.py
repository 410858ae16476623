#!/usr/bin/env python3
"""Lib.Sys.Net.Socket beside LuaSocket, and Lib.Sys.SSL.Socket beside LuaSec, in one run.

An echo of 1 KB messages over one connection, measured as round trips (requests) per second:
the client writes 1024 bytes and reads the 1024 bytes echoed back, one message at a time. Each
side runs both its client and its echo server in its own runtime: Brindle projects for Brindle
(headless), `lua5.4` scripts with Debian's lua-socket and lua-sec for the peers. Client and
server run pinned (taskset) to one core by default, the same for both sides, so that a round
measures what a message costs in CPU rather than how fast a sleeping process wakes on another
core; a second core may be given for the servers. The rounds alternate which side goes first. Installs lua5.4, lua-socket and lua-sec when
they are missing (apt-get, through sudo when not root), and makes a test certificate with
openssl for the TLS rounds.

    python3 bench/sockets_vs_luasocket.py build/brindle [rounds] [messages] [core] [server core]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402
from peers import brindle_project  # noqa: E402

PACKAGES = ["lua5.4", "lua-socket", "lua-sec"]

BRINDLE_SERVER = r"""
local Net, SSL, File = Lib.Sys.Net, Lib.Sys.SSL, Lib.Sys.IO.File._
local tls = File.getContent('mode.txt') == 'tls'
local server = tls and SSL.Socket.new() or Net.Socket.new()
if tls then
  server.verifyCert = false
  server:setCertificate('server.crt', 'server.key')
end
server:bind('127.0.0.1', 0)
server:listen(1)
File.saveContent('port.tmp', tostring(server:host().port))
Lib.Sys.FileSystem._.rename('port.tmp', 'port.txt')
local c = server:accept()
c:setFastSend(true)
local i, o = c.input, c.output
pcall(function()
  while true do o:writeString(i:readString(1024)) end
end)
c:close()
server:close()
Lib.Media.System.exit(0)
"""

BRINDLE_CLIENT = r"""
local Net, SSL, File = Lib.Sys.Net, Lib.Sys.SSL, Lib.Sys.IO.File._
local tls = File.getContent('mode.txt') == 'tls'
local port = tonumber(File.getContent('port.txt'))
local n = tonumber(File.getContent('count.txt'))
local c = tls and SSL.Socket.new() or Net.Socket.new()
if tls then c:setCA('ca.crt') end
c:setFastSend(true)
c:connect('localhost', port)
local i, o = c.input, c.output
local msg = string.rep('x', 1024)
o:writeString(msg) i:readString(1024)  -- the handshake and the first trip are not counted
local t0 = Lib.Sys.getStamp()
for _ = 1, n do
  o:writeString(msg)
  if i:readString(1024) ~= msg then error('echo differs') end
end
local t = Lib.Sys.getStamp() - t0
c:close()
File.saveContent('result.txt', string.format('%.1f', n / t))
Lib.Media.System.exit(0)
"""

LUA_SERVER = r"""
local socket = require('socket')
local mode, dir = arg[1], arg[2]
local server = assert(socket.bind('127.0.0.1', 0))
local _, port = server:getsockname()
local f = io.open(dir .. '/port.tmp', 'w') f:write(port) f:close()
os.rename(dir .. '/port.tmp', dir .. '/port.txt')
local c = server:accept()
c:setoption('tcp-nodelay', true)
if mode == 'tls' then
  local ssl = require('ssl')
  c = assert(ssl.wrap(c, { mode = 'server', protocol = 'any', key = dir .. '/server.key',
                          certificate = dir .. '/server.crt', options = 'all' }))
  assert(c:dohandshake())
end
while true do
  local m = c:receive(1024)
  if not m then break end
  c:send(m)
end
c:close()
"""

LUA_CLIENT = r"""
local socket = require('socket')
local mode, dir, port, n = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
local c = assert(socket.connect('localhost', port))
c:setoption('tcp-nodelay', true)
if mode == 'tls' then
  local ssl = require('ssl')
  c = assert(ssl.wrap(c, { mode = 'client', protocol = 'any', verify = 'peer',
                          cafile = dir .. '/ca.crt', options = 'all' }))
  c:sni('localhost')
  assert(c:dohandshake())
end
local msg = string.rep('x', 1024)
c:send(msg) c:receive(1024)
local t0 = socket.gettime()
for _ = 1, n do
  c:send(msg)
  if c:receive(1024) ~= msg then error('echo differs') end
end
local t = socket.gettime() - t0
c:close()
io.write(string.format('%.1f', n / t))
"""


def make_certificates(d):
    ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    script = (
        f"cd {d} && openssl req -x509 {ec} -keyout ca.key -out ca.crt -days 2 -subj '/CN=Bench CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign && "
        f"openssl req {ec} -keyout server.key -out server.csr -subj '/CN=localhost' && "
        "printf 'subjectAltName=DNS:localhost\\n' > server.ext && "
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 "
        "-out server.crt -extfile server.ext")
    subprocess.run(script, shell=True, check=True, capture_output=True)


def headless_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def wait_for(path, proc, seconds=30):
    deadline = time.time() + seconds
    while not os.path.exists(path):
        if proc.poll() is not None or time.time() > deadline:
            proc.kill()
            sys.exit("the server did not start: " + path)
        time.sleep(0.01)


def run_brindle(binary, mode, n, certs, cores):
    server_dir, server_cmd = brindle_project(binary, BRINDLE_SERVER, "echo server")
    client_dir, client_cmd = brindle_project(binary, BRINDLE_CLIENT, "echo client")
    try:
        for d in (server_dir, client_dir):
            for f in ("ca.crt", "server.crt", "server.key"):
                shutil.copy(os.path.join(certs, f), d)
            with open(os.path.join(d, "mode.txt"), "w") as f:
                f.write(mode)
        with open(os.path.join(client_dir, "count.txt"), "w") as f:
            f.write(str(n))
        env = headless_env()
        server = subprocess.Popen(peers.pinned(cores[1], server_cmd), cwd=server_dir, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(os.path.join(server_dir, "port.txt"), server)
        shutil.copy(os.path.join(server_dir, "port.txt"), client_dir)
        subprocess.run(peers.pinned(cores[0], client_cmd), cwd=client_dir, env=env, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.wait(timeout=30)
        with open(os.path.join(client_dir, "result.txt")) as f:
            return float(f.read())
    finally:
        shutil.rmtree(server_dir, ignore_errors=True)
        shutil.rmtree(client_dir, ignore_errors=True)


def run_lua(mode, n, certs, cores):
    d = tempfile.mkdtemp(prefix="luasocket-bench-")
    try:
        for name, text in (("server.lua", LUA_SERVER), ("client.lua", LUA_CLIENT)):
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        for f in ("ca.crt", "server.crt", "server.key"):
            shutil.copy(os.path.join(certs, f), d)
        server = subprocess.Popen(peers.pinned(cores[1], ["lua5.4", os.path.join(d, "server.lua"), mode, d]),
                                  stdout=subprocess.DEVNULL)
        wait_for(os.path.join(d, "port.txt"), server)
        with open(os.path.join(d, "port.txt")) as f:
            port = f.read().strip()
        out = subprocess.run(peers.pinned(cores[0], ["lua5.4", os.path.join(d, "client.lua"), mode, d, port,
                                           str(n)]), check=True, capture_output=True, text=True, timeout=300).stdout
        server.wait(timeout=30)
        return float(out)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    allowed = sorted(os.sched_getaffinity(0))
    client_core = sys.argv[4] if len(sys.argv) > 4 else str(allowed[-1])
    cores = (client_core, sys.argv[5] if len(sys.argv) > 5 else client_core)
    peers.ensure_packages(PACKAGES)
    certs = tempfile.mkdtemp(prefix="socket-bench-certs-")
    make_certificates(certs)
    print(f"{n} round trips of 1 KB per round, {rounds} rounds, client on core {cores[0]}, "
          f"server on core {cores[1]}")
    print("%-8s %12s %12s %7s %7s  %s" % ("", "Brindle", "peer", "ratio", "worst", "target"))
    try:
        for mode, peer in (("tcp", "LuaSocket"), ("tls", "LuaSec")):
            results = peers.rounds(rounds, [lambda: run_brindle(binary, mode, n, certs, cores),
                                            lambda: run_lua(mode, n, certs, cores)])
            b, p, ratio, worst = peers.compare([x[0] for x in results], [x[1] for x in results])
            print("%-8s %9.0f r/s %9.0f r/s %6.2fx %6.2fx  >= 1.0 (%s)" % (mode, b, p, ratio, worst, peer))
    finally:
        shutil.rmtree(certs, ignore_errors=True)


if __name__ == "__main__":
    main()
