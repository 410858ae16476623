#!/usr/bin/env python3
"""Net.Http beside the curl command: downloading a 100 MB file from a local nginx, in one run.

Installs nginx when missing (apt-get, through sudo when not root). nginx runs pinned to one core,
both clients pinned to another; rounds alternate which client goes first. Brindle's figure is
what a script sees: the real binary runs a script whose Net.Http request (on the frame loop's
thread, so in the background) ends in onData with the whole body as a Lua string; the script
times it from the request to onData with Lib.Sys.getStamp. curl writes to /dev/null and reports
its own total time.

Beside those, the same run measures Net.Http without the Lua boundary in a warm process
(brindle_bench's BM_NetHttpDownload: the body into responseData, as on a script thread) and
the bare transfer with its bytes thrown away (BM_HttpTransferDiscard), the way curl does.

    python3 bench/http_vs_curl.py build/brindle [rounds] [megabytes] [another-brindle]

With a fourth argument, another build's binary (say, of the commit before a change) runs the
same script in the same rounds, beside the first.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from peers import brindle_project  # noqa: E402
from web_vs_nginx import free_port, wait_port  # noqa: E402
from sqlight_vs_luasql import installed  # noqa: E402

SCRIPT = """
local url, size = "{url}", {size}
local http = Lib.Sys.Net.Http.new(url)
local started = Lib.Sys.getStamp()
http.onData = function(d)
  local seconds = Lib.Sys.getStamp() - started
  if #d ~= size then print("short body " .. #d) Lib.Media.System.exit(1) return end
  print(string.format("seconds %.6f", seconds))
  Lib.Media.System.exit(0)
end
http.onError = function(e) print("error " .. e) Lib.Media.System.exit(1) end
http:request(false)
"""


def ensure_nginx():
    if installed("nginx"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "nginx"], check=True, env=env)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    size = int(sys.argv[3] if len(sys.argv) > 3 else 100) * 1024 * 1024
    ensure_nginx()
    cores = sorted(os.sched_getaffinity(0))
    server_core, client_core = str(cores[-1]), str(cores[-2] if len(cores) > 1 else cores[-1])
    site = tempfile.mkdtemp(prefix="http-bench-site-")
    with open(os.path.join(site, "big.bin"), "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(size >> 20):
            f.write(block)
    os.chmod(site, 0o755)
    os.chmod(os.path.join(site, "big.bin"), 0o644)
    port = free_port()
    url = f"http://127.0.0.1:{port}/big.bin"
    ndir = tempfile.mkdtemp(prefix="http-bench-nginx-")
    with open(os.path.join(ndir, "nginx.conf"), "w") as f:
        f.write(f"""worker_processes 1; daemon off; pid {ndir}/nginx.pid; error_log {ndir}/error.log;
events {{ worker_connections 64; }}
http {{ access_log off; sendfile on; server {{ listen 127.0.0.1:{port}; root {site}; }} }}
""")
    nginx = subprocess.Popen(["taskset", "-c", server_core, "nginx", "-p", ndir, "-c", os.path.join(ndir, "nginx.conf")],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bdir, bcmd = brindle_project(binary, SCRIPT.format(url=url, size=size))
    other = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
    odir, ocmd = brindle_project(other, SCRIPT.format(url=url, size=size)) if other else (None, None)
    env = dict(os.environ)
    env.pop("DISPLAY", None)

    def brindle(cmd=bcmd, cwd=bdir):
        out = subprocess.run(["taskset", "-c", client_core] + cmd, cwd=cwd, env=env, capture_output=True,
                             text=True, timeout=120).stdout
        line = [x for x in out.splitlines() if "seconds " in x]
        if not line:
            sys.exit("brindle failed: " + out)
        return size / float(line[-1].split("seconds ")[1])

    shm = tempfile.mkdtemp(prefix="http-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)

    def curl(target="/dev/null"):
        out = subprocess.run(["taskset", "-c", client_core, "curl", "-s", "-o", target, "-w",
                              "%{time_total} %{size_download}", url], capture_output=True, text=True, timeout=120).stdout
        seconds, got = out.split()
        if int(got) != size:
            sys.exit("curl got " + got)
        return size / float(seconds)

    bench = os.path.join(os.path.dirname(binary), "brindle_bench")

    def in_process(name):
        out = subprocess.run(["taskset", "-c", client_core, bench, f"--benchmark_filter={name}$",
                              "--benchmark_min_time=1", "--benchmark_format=csv"],
                             env=dict(env, BRINDLE_BENCH_HTTP_URL=url), capture_output=True, text=True,
                             timeout=300).stdout
        row = [x for x in out.splitlines() if x.startswith(f'"{name}')][-1].split(",")
        return float(row[5])  # bytes_per_second

    try:
        wait_port(port)
        results = {"brindle": [], "curl": [], "curlmem": [], "inplace": [], "discard": []}
        steps = [("brindle", brindle), ("curl", curl),
                 ("curlmem", lambda: curl(os.path.join(shm, "body"))),
                 ("inplace", lambda: in_process("BM_NetHttpDownload/real_time")),
                 ("discard", lambda: in_process("BM_HttpTransferDiscard/real_time"))]
        if other:
            results["other"] = []
            steps.insert(1, ("other", lambda: brindle(ocmd, odir)))
        for r in range(rounds):
            order = list(steps)
            if r % 2:
                order.reverse()
            for name, run in order:
                results[name].append(run())
        mb = 1024 ** 2
        c = statistics.median(results["curl"])
        print(f"server core {server_core}, client core {client_core}, {size // mb} MB, {rounds} rounds")
        print(f"curl -o /dev/null: {c / mb:.0f} MB/s")
        m = statistics.median(results["curlmem"])
        print(f"curl -o a file in /dev/shm (the body lands in fresh memory): {m / mb:.0f} MB/s")
        for name, what in (("brindle", "script in a fresh process, body to a Lua string"),
                           ("inplace", "Net.Http in place, warm process, body in responseData"),
                           ("discard", "the transfer alone, bytes thrown away"),
                           ("other", "the other binary's script in a fresh process")):
            if name not in results:
                continue
            b = statistics.median(results[name])
            print(f"{what}: {b / mb:.0f} MB/s, ratio to curl {b / c:.2f}, to curl into memory {b / m:.2f}")
        for name in results:
            print(f"  {name} rounds (MB/s): " + " ".join(f"{x / mb:.0f}" for x in results[name]))
    finally:
        nginx.terminate()
        nginx.wait()
        for d in (site, bdir, ndir, shm, odir):
            if d is None:
                continue
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
