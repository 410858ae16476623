#!/usr/bin/env python3
"""Brindle's web server beside nginx (one worker process, with the Lua module), in one run.

Installs nginx, its Lua module and wrk when missing (apt-get, through sudo when not root). Both
servers run pinned to the same cores (one by default), wrk pinned to another, with the same
connections; rounds alternate which server goes first. Three cases: a 1 KB static file, a 1 MB
static file, and a page that writes "hello" (Brindle: a ".lua" page through Lib.Web, each
request in a fresh instance; nginx: content_by_lua_block in its shared VM). nginx runs one
worker process whatever the cores; Brindle runs its worker, socket threads and the threads that
prepare and end the pages' instances on them.

    python3 bench/web_vs_nginx.py build/brindle [rounds] [seconds] [server cores] [cases]

`cases` picks some of the cases by their file names, comma-separated (k.html,m.bin,hello.lua).
"""

import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from peers import brindle_project  # noqa: E402
from sqlight_vs_luasql import installed  # noqa: E402

PACKAGES = ["nginx", "libnginx-mod-http-lua", "wrk"]
CASES = [("k.html", "1 KB static file", "rps"), ("m.bin", "1 MB static file", "throughput"),
         ("hello.lua", "page writing hello", "rps")]


def ensure_packages():
    missing = [p for p in PACKAGES if not installed(p)]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, check=True, env=env)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on {port}")


def wrk(core, url, seconds, connections):
    out = subprocess.run(["taskset", "-c", core, "wrk", "-t1", f"-c{connections}", f"-d{seconds}s", "--latency", url],
                         capture_output=True, text=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    tr = re.search(r"Transfer/sec:\s+([\d.]+)(\w+)", out)
    scale = {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3}[tr.group(2)]
    lat = dict(re.findall(r"\s+(50|75|90|99)%\s+(\S+)", out))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", out)
    return rps, float(tr.group(1)) * scale, lat, errors.group(0) if errors else ""


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    server_count = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    picked = sys.argv[5].split(",") if len(sys.argv) > 5 else [c[0] for c in CASES]
    ensure_packages()
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < server_count + 1:
        sys.exit(f"{server_count} server cores and one for wrk need {server_count + 1} cores")
    server_core = ",".join(str(c) for c in cores[-server_count:])
    client_core = str(cores[-server_count - 1] if len(cores) > server_count else cores[-1])
    site = tempfile.mkdtemp(prefix="web-bench-site-")
    with open(os.path.join(site, "k.html"), "wb") as f:
        f.write(b"k" * 1024)
    with open(os.path.join(site, "m.bin"), "wb") as f:
        f.write(b"m" * (1 << 20))
    with open(os.path.join(site, "hello.lua"), "w") as f:
        f.write('Lib.Web.Response.writeString("hello")\n')
    # nginx's worker drops root and must be able to read the site.
    os.chmod(site, 0o755)
    # Files as a site has them, written a while ago (Brindle reads a page changed in the last
    # two seconds from the disk at every request).
    hour_ago = time.time() - 3600
    for name in os.listdir(site):
        os.chmod(os.path.join(site, name), 0o644)
        os.utime(os.path.join(site, name), (hour_ago, hour_ago))

    bport, nport = free_port(), free_port()
    bdir, bcmd = brindle_project(binary, f'Lib.WebServer.start("127.0.0.1", {bport}, "{site}")\n')
    ndir = tempfile.mkdtemp(prefix="web-bench-nginx-")
    modules = "/usr/lib/nginx/modules"
    with open(os.path.join(ndir, "nginx.conf"), "w") as f:
        f.write(f"""load_module {modules}/ndk_http_module.so;
load_module {modules}/ngx_http_lua_module.so;
worker_processes 1; daemon off; pid {ndir}/nginx.pid; error_log {ndir}/error.log;
events {{ worker_connections 1024; }}
http {{ access_log off; lua_code_cache on;
  server {{ listen 127.0.0.1:{nport}; root {site};
    location = /hello.lua {{ content_by_lua_block {{ ngx.print("hello") }} }} }} }}
""")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    brindle = subprocess.Popen(["taskset", "-c", server_core] + bcmd, cwd=bdir, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    nginx = subprocess.Popen(["taskset", "-c", server_core, "nginx", "-p", ndir, "-c", os.path.join(ndir, "nginx.conf")],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_port(bport)
        wait_port(nport)
        print(f"server cores {server_core}, wrk core {client_core}, 50 connections, {seconds} s, {rounds} rounds")
        for path, what, measure in (c for c in CASES if c[0] in picked):
            results = {"brindle": [], "nginx": []}
            for r in range(rounds):
                order = [("brindle", bport), ("nginx", nport)]
                if r % 2:
                    order.reverse()
                for name, port in order:
                    results[name].append(wrk(client_core, f"http://127.0.0.1:{port}/{path}", seconds, 50))
            pick = 0 if measure == "rps" else 1
            b = statistics.median(x[pick] for x in results["brindle"])
            n = statistics.median(x[pick] for x in results["nginx"])
            unit = "req/s" if measure == "rps" else "MB/s"
            scale = 1 if measure == "rps" else 1024 ** 2
            print(f"{what}: brindle {b / scale:.1f} {unit}, nginx {n / scale:.1f} {unit}, ratio {b / n:.2f}")
            for name in ("brindle", "nginx"):
                lat = results[name][-1][2]
                errs = results[name][-1][3]
                print(f"  {name} latency p50 {lat.get('50')} p90 {lat.get('90')} p99 {lat.get('99')} {errs}")
    finally:
        brindle.kill()
        nginx.terminate()
        brindle.wait()
        nginx.wait()
        for d in (site, bdir, ndir):
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
