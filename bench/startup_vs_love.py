#!/usr/bin/env python3
"""Start-up of Brindle beside LÖVE 11.4, under one Xvfb, in one run.

For each runtime an equivalent script prints a line as its first statement and another on its
second frame callback (the first frame has been presented by then), then quits. Measured from
the moment the process is spawned. Also measures the CPU that an idle Brindle run (no listeners)
uses over a few seconds.

    python3 bench/startup_vs_love.py build/brindle [runs]
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

import peers

BRINDLE_MAIN = """print("first line")
local frames = 0
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  frames = frames + 1
  if frames == 2 then
    print("frame presented")
    Lib.Media.System.exit(0)
  end
end)
"""

IDLE_MAIN = 'print("first line")\n'

LOVE_MAIN = """print("first line") io.stdout:flush()
local frames = 0
function love.draw()
  frames = frames + 1
  if frames == 2 then
    print("frame presented") io.stdout:flush()
    love.event.quit(0)
  end
end
"""

LOVE_CONF = """function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.title = "Bench"
  t.window.resizable = true
end
"""


def measure(command, cwd, env):
    start = time.perf_counter()
    p = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = frame = None
    for line in p.stdout:
        now = time.perf_counter() - start
        if b"first line" in line and first is None:
            first = now
        if b"frame presented" in line:
            frame = now
            break
    p.wait(timeout=20)
    return first, frame


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/brindle")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    if not shutil.which("love"):
        sys.exit("love is not installed (apt-get install love)")
    with peers.xvfb() as env:
        results = {}
        bdir, bcmd = peers.brindle_project(binary, BRINDLE_MAIN)
        ldir, lcmd = peers.love_project(LOVE_MAIN, LOVE_CONF)
        for name, cmd, cwd in (("brindle", bcmd, bdir), ("love", lcmd, ldir)):
            measure(cmd, cwd, env)  # warm the file cache
        for name, cmd, cwd in (("brindle", bcmd, bdir), ("love", lcmd, ldir)):
            samples = [measure(cmd, cwd, env) for _ in range(runs)]
            results[name] = (statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples))
        idir, icmd = peers.brindle_project(binary, IDLE_MAIN)
        idle = peers.cpu_share(idir, icmd, env, 10.0)
        print(f"display {env['DISPLAY']}, {runs} runs each, medians")
        print(f"{'':10} {'first line':>12} {'first frame':>12}")
        for name, (first, frame) in results.items():
            print(f"{name:10} {first * 1000:10.1f}ms {frame * 1000:10.1f}ms")
        b, l = results["brindle"], results["love"]
        print(f"ratio      {b[0] / l[0]:11.2f}x {b[1] / l[1]:11.2f}x")
        print(f"idle brindle run: {idle * 100:.2f}% of one core")
        for d in (bdir, ldir, idir):
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
