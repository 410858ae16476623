#!/usr/bin/env python3
"""Start-of-sound latency, Brindle beside LÖVE 11.4, in one run: the script says "play" on its
standard output right before it plays a short tone; the benchmark notes the time it reads the
line and watches the file the audio output writes (SDL's disk driver for Brindle, OpenAL Soft's
wave writer for LÖVE, both writing at real time) for the first sample that is not silence.
Both pinned to the same core, rounds alternating.

    python3 bench/sound_latency_vs_love.py build/brindle [plays] [rounds] [core]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import peers

BRINDLE = """local Audio = Lib.Media.Audio
local plays, done = %d, 0
local tone = Audio.Sound.new("tone.wav")
tone:addEventListener("complete", function()
  local timer = Lib.Media.Utils.Timer.new(300, plays + 1)
  timer:addEventListener("timer", function()
    if done == plays then Lib.Media.System.exit(0) return end
    done = done + 1
    print("play")
    tone:play()
  end)
  timer:start()
end)
"""

LOVE = """local plays, done, source, next = %d, 0, nil, 0
function love.load()
  source = love.audio.newSource("tone.wav", "static")
  next = love.timer.getTime() + 0.5
end
function love.update()
  if love.timer.getTime() < next then return end
  if done == plays then love.event.quit() return end
  done = done + 1
  next = next + 0.3
  print("play")
  io.stdout:flush()
  source:stop()
  source:play()
end
"""

LOVE_CONF = """function love.conf(t)
  t.window = false
  t.modules.graphics = false
  t.modules.window = false
end
"""


def measure(cmd, cwd, env, out, header):
    """Latencies (ms) of each play: from the "play" line to the first sound in `out`."""
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    latencies = []
    for line in p.stdout:
        if b"play" not in line:
            continue
        t0 = time.monotonic()
        start = max(os.path.getsize(out), header)
        found = None
        deadline = t0 + 1.0
        with open(out, "rb") as f:
            while found is None and time.monotonic() < deadline:
                f.seek(start)
                chunk = f.read()
                nonzero = next((i for i, b in enumerate(chunk) if b), None)
                if nonzero is not None:
                    found = time.monotonic()
                else:
                    time.sleep(0.0002)
        if found is not None:
            latencies.append(1000 * (found - t0))
    p.wait()
    return latencies


def main():
    binary = os.path.abspath(sys.argv[1])
    plays = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    core = sys.argv[4] if len(sys.argv) > 4 else "3"
    work = tempfile.mkdtemp(prefix="latency-")
    tone = os.path.join(work, "tone.wav")
    subprocess.check_call(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "0.05",
                           "sine", "440", "vol", "0.5"])
    brindle_dir, brindle_cmd = peers.brindle_project(binary, BRINDLE % plays)
    shutil.copy(tone, brindle_dir)
    love_dir, love_cmd = peers.love_project(LOVE % plays, LOVE_CONF)
    shutil.copy(tone, love_dir)
    pin = ["taskset", "-c", core]
    base = dict(os.environ)
    base.pop("DISPLAY", None)
    results = {"brindle": [], "love": []}
    for _ in range(rounds):
        out = os.path.join(work, "brindle.raw")
        env = dict(base, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out)
        results["brindle"] += measure(pin + brindle_cmd, brindle_dir, env, out, 0)
        out = os.path.join(work, "love.wav")
        conf = os.path.join(work, "alsoft.conf")
        with open(conf, "w") as f:
            f.write(f"[general]\ndrivers=wave\n[wave]\nfile={out}\n")
        env = dict(base, ALSOFT_CONF=conf, ALSOFT_DRIVERS="wave")
        results["love"] += measure(pin + love_cmd, love_dir, env, out, 44)
    for name, values in results.items():
        if values:
            print(f"{name}: play to first sample written, {len(values)} plays: mean {statistics.mean(values):.1f} ms, "
                  f"median {statistics.median(values):.1f} ms, max {max(values):.1f} ms")
        else:
            print(f"{name}: no sound was written")
    shutil.rmtree(work, ignore_errors=True)
    for d in (brindle_dir, love_dir):
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
