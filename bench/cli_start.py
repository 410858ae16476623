#!/usr/bin/env python3
"""The command line's start and --watch restart, under one Xvfb, in one run.

1. `brindle DIR` beside the packaged start (the same project bundled with `--bundle` and run as
   `OUT/brindle` without arguments): time from spawning the process to the line the project
   prints on its second frame (the first frame has been presented by then). Alternating rounds,
   both pinned to the same cores.
2. `brindle --watch DIR`: time from writing a project file to the restarted run's first frame
   (its first "enterFrame" listener call, which the frame's rendering follows at once) and to
   its second frame (the first frame has been presented by then).

    python3 bench/cli_start.py build/brindle [rounds] [cores]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import peers

MAIN = """local token = Lib.Project.getText("/token.txt")
local frames = 0
Lib.Media.Display.stage:addEventListener("enterFrame", function()
  frames = frames + 1
  if frames == 1 then print("first frame " .. token) end
  if frames == 2 then
    print("frame presented " .. token)
    if token == "exit" then Lib.Media.System.exit(0) end
  end
end)
"""


def project(token):
    d = tempfile.mkdtemp(prefix="brindle-cli-bench-")
    with open(os.path.join(d, "Main.lua"), "w") as f:
        f.write(MAIN)
    with open(os.path.join(d, "token.txt"), "w") as f:
        f.write(token)
    return d


def first_frame(command, env, cwd):
    start = time.perf_counter()
    p = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    took = None
    for line in p.stdout:
        if b"frame presented exit" in line:
            took = time.perf_counter() - start
            break
    p.wait(timeout=20)
    return took


def watch_restarts(binary, cores, env, rounds):
    d = project("0")
    p = subprocess.Popen(["taskset", "-c", cores, binary, "--watch", d], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    lines = iter(p.stdout)
    for line in lines:
        if b"frame presented 0" in line:
            break
    samples = []
    for i in range(1, rounds + 1):
        time.sleep(0.2)
        start = time.perf_counter()
        with open(os.path.join(d, "token.txt"), "w") as f:
            f.write(str(i))
        first = None
        for line in lines:
            if f"first frame {i}".encode() in line:
                first = time.perf_counter() - start
            if f"frame presented {i}".encode() in line:
                samples.append((first, time.perf_counter() - start))
                break
    p.kill()
    p.wait()
    shutil.rmtree(d, ignore_errors=True)
    return samples


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/brindle")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    cores = sys.argv[3] if len(sys.argv) > 3 else "2,3"
    with peers.xvfb() as env:
        folder = project("exit")
        bundle = tempfile.mkdtemp(prefix="brindle-cli-bundle-")
        shutil.rmtree(bundle)
        subprocess.run([binary, "--bundle", folder, bundle], check=True, stdout=subprocess.DEVNULL)
        runs = {
            "brindle DIR": (["taskset", "-c", cores, binary, folder], tempfile.gettempdir()),
            "packaged": (["taskset", "-c", cores, os.path.join(bundle, "brindle")], bundle),
        }
        for command, cwd in runs.values():
            first_frame(command, env, cwd)  # warm the file cache
        samples = {name: [] for name in runs}
        for _ in range(rounds):
            for name, (command, cwd) in runs.items():
                samples[name].append(first_frame(command, env, cwd))
        restarts = watch_restarts(binary, cores, env, rounds)
        print(f"display {env['DISPLAY']}, cores {cores}, {rounds} alternating rounds, medians")
        for name, s in samples.items():
            print(f"{name:14} first frame {statistics.median(s) * 1000:8.1f} ms")
        ratio = statistics.median(samples["brindle DIR"]) / statistics.median(samples["packaged"])
        print(f"ratio          {ratio:8.3f}x")
        for label, k in (("first frame's listeners", 0), ("first frame presented", 1)):
            s = [r[k] for r in restarts]
            print(f"--watch        change to {label}: {statistics.median(s) * 1000:6.1f} ms median, "
                  f"{max(s) * 1000:.1f} ms worst of {len(s)}")
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(bundle, ignore_errors=True)


if __name__ == "__main__":
    main()
