#!/usr/bin/env python3
"""200 moving sprites (and, in a second scene, turning ones), each with a blur and a drop
shadow, at 60 frames per second: Brindle
beside LÖVE 11, under one Xvfb, pinned to the same cores, in alternating rounds.

Brindle gives each sprite `filters = {BlurFilter(4, 4, 1), DropShadowFilter(4, 45, 0, 0.6, 4, 4)}`.
LÖVE draws each sprite twice a frame through a box-blur pixel shader of the same radius (a
5 by 5 box): once tinted black at 60 % and moved 3 pixels right and down for the shadow, once
as it is. Both report their frames each second; the CPU each process uses (all its threads:
LÖVE renders through Mesa's llvmpipe on Xvfb) is read from /proc between the second and the
seventh second and divided by the frames drawn.

Installs LÖVE when it is missing (apt-get, through sudo when not root).

    python3 bench/filters_vs_love.py build/brindle [rounds] [cores]
"""

import os
import shutil
import subprocess
import sys
import time

import peers

N = 200

BRINDLE = """local N, TURN = %d, %d
local M = Lib.Media
local Display, Filters = M.Display, M.Filters
local stage = Display.stage
stage.frameRate = 60
local items = {}
for i = 1, N do
  local s = Display.Shape.new()
  s.graphics:beginFill(0xE06666)
  s.graphics:drawRoundRect(0, 0, 32, 32, 10)
  s.graphics:endFill()
  s.filters = { Filters.BlurFilter.new(4, 4, 1), Filters.DropShadowFilter.new(4, 45, 0x000000, 0.6, 4, 4) }
  s.x, s.y = math.random(0, 760), math.random(0, 560)
  items[i] = { s, math.random() * 4 - 2, math.random() * 4 - 2 }
  stage:addChild(s)
end
local frames = 0
stage:addEventListener("enterFrame", function()
  for i = 1, N do
    local it = items[i]
    local s = it[1]
    local x, y = s.x + it[2], s.y + it[3]
    if x < 0 or x > 760 then it[2] = -it[2] end
    if y < 0 or y > 560 then it[3] = -it[3] end
    s.x, s.y = x, y
    if TURN == 1 then s.rotation = s.rotation + 1 end
  end
  frames = frames + 1
end)
local tick = Lib.Media.Utils.Timer.new(1000, 0)
tick:addEventListener("timer", function() print("frames " .. frames) end)
tick:start()
print("up")
"""

# The box blur: every pixel the mean of the 5 by 5 texels around it (radius 2), the same box
# Brindle's BlurFilter(4, 4, 1) uses.
LOVE = """local N, TURN = %d, %d
local items, image, blur
local shaderCode = [[
extern vec2 texel;
vec4 effect(vec4 color, Image tex, vec2 uv, vec2 screen) {
  vec4 sum = vec4(0.0);
  for (int dx = -2; dx <= 2; dx++) {
    for (int dy = -2; dy <= 2; dy++) {
      sum += Texel(tex, uv + vec2(float(dx), float(dy)) * texel);
    }
  }
  return sum / 25.0 * color;
}
]]
function love.load()
  -- The sprite with room around it for the blur to spread into.
  local canvas = love.graphics.newCanvas(48, 48)
  love.graphics.setCanvas(canvas)
  love.graphics.clear(0, 0, 0, 0)
  love.graphics.setColor(0.88, 0.4, 0.4, 1)
  love.graphics.rectangle("fill", 8, 8, 32, 32, 5, 5)
  love.graphics.setCanvas()
  image = love.graphics.newImage(canvas:newImageData())
  blur = love.graphics.newShader(shaderCode)
  blur:send("texel", { 1 / 48, 1 / 48 })
  items = {}
  for i = 1, N do items[i] = { math.random(0, 760), math.random(0, 560), math.random() * 4 - 2, math.random() * 4 - 2, 0 } end
  print("up") io.stdout:flush()
end
local frames, acc = 0, 0
function love.update(dt)
  for i = 1, N do
    local it = items[i]
    it[1], it[2] = it[1] + it[3], it[2] + it[4]
    if it[1] < 0 or it[1] > 760 then it[3] = -it[3] end
    if it[2] < 0 or it[2] > 560 then it[4] = -it[4] end
    if TURN == 1 then it[5] = it[5] + math.pi / 180 end
  end
  acc = acc + dt
  if acc >= 1 then acc = acc - 1 print("frames " .. frames) io.stdout:flush() end
end
function love.draw()
  love.graphics.clear(1, 1, 1, 1)
  love.graphics.setShader(blur)
  for i = 1, N do
    local x, y, r = items[i][1], items[i][2], items[i][5]
    love.graphics.setColor(0, 0, 0, 0.6)
    love.graphics.draw(image, x + 3, y + 3, r, 1, 1, 8, 8)
    love.graphics.setColor(1, 1, 1, 1)
    love.graphics.draw(image, x, y, r, 1, 1, 8, 8)
  end
  love.graphics.setShader()
  frames = frames + 1
end
-- 60 frames per second, as Brindle's stage runs: the frame loop sleeps out the rest of each 1/60 s.
function love.run()
  love.load()
  love.timer.step()
  local next = love.timer.getTime()
  return function()
    love.event.pump()
    for name in love.event.poll() do if name == "quit" then return 0 end end
    love.update(love.timer.step())
    love.graphics.origin()
    love.draw()
    love.graphics.present()
    next = next + 1 / 60
    local now = love.timer.getTime()
    if next > now then love.timer.sleep(next - now) else next = now end
  end
end
"""

LOVE_CONF = """function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = 0
end
"""


def ensure_love():
    if shutil.which("love") or os.path.exists("/usr/games/love"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "love"], check=True, env=env)


def love_binary():
    return shutil.which("love") or "/usr/games/love"


def cpu_of(pid):
    total = 0.0
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return total


def measure(cwd, command, env, cores, warm=2, seconds=5):
    """(CPU milliseconds per frame, frames per second) of one run."""
    p = subprocess.Popen(["taskset", "-c", cores] + command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    try:
        def frames_line():
            while True:
                line = p.stdout.readline().decode()
                if not line:
                    raise RuntimeError("the run ended early")
                if line.startswith("frames ") or "frames " in line:
                    return int(line.rsplit("frames ", 1)[1])
        for _ in range(warm):
            frames_line()
        f0, c0, t0 = frames_line(), cpu_of(p.pid), time.monotonic()
        for _ in range(seconds):
            f1 = frames_line()
        c1, t1 = cpu_of(p.pid), time.monotonic()
        frames = f1 - f0
        return (c1 - c0) * 1000.0 / frames, frames / (t1 - t0)
    finally:
        p.kill()
        p.wait()


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/brindle")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cores = sys.argv[3] if len(sys.argv) > 3 else "2,3"
    ensure_love()
    with peers.xvfb() as env:
        env["LP_NUM_THREADS"] = str(len(cores.split(",")))
        # Moving only: Brindle lays its cached filtered drawings on; turning as well: every
        # sprite is filtered afresh each frame.
        for turn, scene in ((0, "moving"), (1, "moving and turning")):
            results = {"brindle": [], "love": []}
            for r in range(rounds):
                b = measure(*peers.brindle_project(binary, BRINDLE % (N, turn), "Filters"), env, cores)
                d, cmd = peers.love_project(LOVE % (N, turn), LOVE_CONF)
                cmd[0] = love_binary()
                l = measure(d, cmd, env, cores)
                results["brindle"].append(b)
                results["love"].append(l)
                print(f"{scene}, round {r + 1}: brindle {b[0]:.2f} ms/frame at {b[1]:.1f} fps, "
                      f"love {l[0]:.2f} ms/frame at {l[1]:.1f} fps")
            bm = sorted(x[0] for x in results["brindle"])[rounds // 2]
            lm = sorted(x[0] for x in results["love"])[rounds // 2]
            print(f"{N} sprites {scene} with a blur and a drop shadow, CPU per frame (median of {rounds}, "
                  f"cores {cores}): brindle {bm:.2f} ms, love {lm:.2f} ms, ratio {bm / lm:.2f}")


if __name__ == "__main__":
    main()
