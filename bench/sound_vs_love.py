#!/usr/bin/env python3
"""32 sounds at once: the CPU Brindle and LÖVE 11.4 (love.audio) use while playing them, in one
run, both pinned to the same core, rounds alternating. Neither has a sound device here: Brindle
plays on SDL's dummy driver, LÖVE on OpenAL Soft's null backend; both take samples at real time.

    python3 bench/sound_vs_love.py build/brindle [seconds] [rounds] [core]
"""

import os
import shutil
import subprocess
import sys
import tempfile

import peers

COUNT = 32

BRINDLE = """local Audio = Lib.Media.Audio
local files, loaded, channels = %s, 0, {}
for i, file in ipairs(files) do
  local s = Audio.Sound.new()
  s:addEventListener("complete", function()
    loaded = loaded + 1
    if loaded == #files then
      for k, sound in ipairs(_G.sounds) do channels[k] = sound:play(0, 1000) end
      print("playing " .. #channels)
    end
  end)
  _G.sounds = _G.sounds or {}
  _G.sounds[i] = s
  s:load(file)
end
"""

LOVE = """local files = %s
local sources = {}
function love.load()
  for i, file in ipairs(files) do
    sources[i] = love.audio.newSource(file, "static")
    sources[i]:setLooping(true)
  end
  for _, s in ipairs(sources) do s:play() end
  print("playing " .. love.audio.getActiveSourceCount())
  io.stdout:flush()
end
"""

LOVE_CONF = """function love.conf(t)
  t.window = false
  t.modules.graphics = false
  t.modules.window = false
  t.modules.joystick = false
  t.modules.physics = false
end
"""


def ensure_love():
    if shutil.which("love"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.check_call(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "love"],
                          env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    core = sys.argv[4] if len(sys.argv) > 4 else "3"
    ensure_love()
    tones = tempfile.mkdtemp(prefix="tones-")
    files = []
    for i in range(COUNT):
        path = os.path.join(tones, f"tone{i}.ogg")
        subprocess.check_call(["sox", "-q", "-n", "-r", "44100", "-c", "2", path, "synth", "10",
                               "sine", str(220 + 20 * i), "vol", "0.02"])
        files.append(path)
    lua_list = "{" + ", ".join(f'"{f}"' for f in files) + "}"
    # LÖVE reads files from its game folder: the tones are copied in.
    love_dir, love_cmd = peers.love_project(LOVE % ("{" + ", ".join(f'"tone{i}.ogg"' for i in range(COUNT)) + "}"),
                                            LOVE_CONF)
    for f in files:
        shutil.copy(f, love_dir)
    brindle_dir, brindle_cmd = peers.brindle_project(binary, BRINDLE % lua_list)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", ALSOFT_DRIVERS="null")
    env.pop("DISPLAY", None)
    pin = ["taskset", "-c", core]
    results = {"brindle": [], "love": []}
    for r in range(rounds):
        for name, cwd, cmd in (("brindle", brindle_dir, brindle_cmd), ("love", love_dir, love_cmd)):
            results[name].append(peers.cpu_share(cwd, pin + cmd, env, seconds, wait_for_line=True))
    for name, shares in results.items():
        print(f"{name}: CPU share of one core playing {COUNT} sounds: " +
              ", ".join(f"{100 * s:.2f}%" for s in shares) + f" (best {100 * min(shares):.2f}%)")
    print(f"ratio brindle/love (best rounds): {min(results['brindle']) / min(results['love']):.2f}")
    for d in (tones, love_dir, brindle_dir):
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
