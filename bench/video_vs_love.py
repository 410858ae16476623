#!/usr/bin/env python3
"""Playing a 720p video at its frame rate: Brindle beside LÖVE 11.4, under one Xvfb, in one run.

Both play the same Ogg Theora clip (1280x720, 30 pictures a second, 12 s, a moving test
pattern, made here with ffmpeg) in a loop, drawn at 1:1 at the top left of an 800 by 600
window, with the main loop at 60 frames a second. Each process is pinned to the same two
cores; rounds alternate between the two. The figure is the CPU used (user + system, all
threads) over 8 s of playing, after a second of start-up, as a share of one core. Brindle also
plays the clip as H.264 (MP4), for comparison with the codec most files use.

    python3 bench/video_vs_love.py build/brindle
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import peers

CORES = os.environ.get("BENCH_CORES", "4,5")
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))

BRINDLE_MAIN = """local Media = Lib.Media
local stage = Media.Display.stage
local connection = Media.Net.NetConnection.new()
connection:connect(nil)
local stream = Media.Net.NetStream.new(connection)
local video = Media.Display.Video.new(1280, 720)
video:attachNetStream(stream)
stage:addChild(video)
local told = false
stream:addEventListener("netStatus", function(e)
  local code = e.info.code
  if code == "NetStream.Buffer.Full" and not told then
    told = true
    print("playing")
  elseif code == "NetStream.Play.Stop" then
    stream:seek(0)
    stream:resume()
  elseif e.info.level == "error" then
    print("error " .. tostring(e.info.description))
  end
end)
stream:play("%s")
"""

LOVE_MAIN = """local video
function love.load()
  video = love.graphics.newVideo("clip.ogv")
  video:play()
  print("playing") io.stdout:flush()
end
local nextFrame = 0
function love.update()
  if not video:isPlaying() then video:rewind() video:play() end
  -- The same 60 frames a second as the other side: sleep to the next frame's time.
  local now = love.timer.getTime()
  if nextFrame > now then love.timer.sleep(nextFrame - now) end
  nextFrame = math.max(nextFrame + 1 / 60, now)
end
function love.draw()
  love.graphics.draw(video, 0, 0)
end
"""

LOVE_CONF = """function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = 0
  t.modules.joystick = false
end
"""


def ensure_love():
    if shutil.which("love"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "love"], check=True)


def make_clips(folder):
    pattern = ["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=12"]
    base = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + pattern
    subprocess.run(base + ["-c:v", "libtheora", "-q:v", "7", os.path.join(folder, "clip.ogv")], check=True)
    subprocess.run(base + ["-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p",
                           os.path.join(folder, "clip.mp4")], check=True)


def cpu_of(cwd, command, env, seconds=8.0):
    p = subprocess.Popen(["taskset", "-c", CORES] + command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    line = ""
    for _ in range(20):  # a runtime may say other things first (LÖVE without an audio device)
        line = p.stdout.readline().decode()
        if "playing" in line or not line or line.startswith("error"):
            break
    if "playing" not in line:
        p.kill()
        sys.exit(f"{command[0]} did not start playing: {line!r}")
    time.sleep(1.0)

    def cpu():
        with open(f"/proc/{p.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    before = cpu()
    time.sleep(seconds)
    used = cpu() - before
    p.kill()
    p.wait()
    return used / seconds


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/brindle")
    ensure_love()
    clips = tempfile.mkdtemp(prefix="video-bench-")
    make_clips(clips)
    b_ogv = peers.brindle_project(binary, BRINDLE_MAIN % "assets/project/clip.ogv", "Video")
    b_mp4 = peers.brindle_project(binary, BRINDLE_MAIN % "assets/project/clip.mp4", "Video")
    for d, _ in (b_ogv, b_mp4):
        for name in ("clip.ogv", "clip.mp4"):
            shutil.copy(os.path.join(clips, name), os.path.join(d, "assets", "project", name))
    love = peers.love_project(LOVE_MAIN, LOVE_CONF)
    shutil.copy(os.path.join(clips, "clip.ogv"), os.path.join(love[0], "clip.ogv"))
    results = {"brindle theora": [], "love theora": [], "brindle h264": []}
    with peers.xvfb() as env:
        for _ in range(ROUNDS):
            results["brindle theora"].append(cpu_of(*b_ogv, env))
            results["love theora"].append(cpu_of(*love, env))
            results["brindle h264"].append(cpu_of(*b_mp4, env))
    print(f"cores {CORES}, {ROUNDS} rounds, CPU as a share of one core (median, all rounds)")
    for name, values in results.items():
        print(f"{name}: {statistics.median(values) * 100:.1f}%  " + " ".join(f"{v * 100:.1f}" for v in values))
    ratio = statistics.median(results["brindle theora"]) / statistics.median(results["love theora"])
    print(f"ratio brindle/love (theora): {ratio:.2f}x")


if __name__ == "__main__":
    main()
