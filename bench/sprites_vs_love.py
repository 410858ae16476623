#!/usr/bin/env python3
"""Moving sprites and a static scene: Brindle beside LÖVE 11.4, under one Xvfb, in one run.

Sprites: each runtime moves N bitmaps of 32 by 32 pixels in an 800 by 600 window every frame,
as fast as it can, and reports its frame rate; the largest N that keeps 60 frames per second
is found by bisection for both. Static scene: 1000 bitmaps that never move; the CPU each runtime
uses over a few seconds.

    python3 bench/sprites_vs_love.py build/brindle
"""

import os
import shutil
import subprocess
import sys

import peers

BRINDLE_SPRITES = """local N = %d
local Display = Lib.Media.Display
local stage = Display.stage
stage.frameRate = 1000
local data = Display.BitmapData.new(32, 32, true, 0xFFE06666)
local items = {}
for i = 1, N do
  local b = Display.Bitmap.new(data)
  b.x, b.y = math.random(0, 768), math.random(0, 568)
  items[i] = { b, math.random() * 4 - 2, math.random() * 4 - 2 }
  stage:addChild(b)
end
local frames = 0
stage:addEventListener("enterFrame", function()
  for i = 1, N do
    local it = items[i]
    local b = it[1]
    local x, y = b.x + it[2], b.y + it[3]
    if x < 0 or x > 768 then it[2] = -it[2] end
    if y < 0 or y > 568 then it[3] = -it[3] end
    b.x, b.y = x, y
  end
  frames = frames + 1
end)
local Timer = Lib.Media.Utils.Timer
local measure = Timer.new(1000, 4)
local last = 0
measure:addEventListener("timer", function()
  if measure.currentCount >= 2 then print("fps " .. (frames - last)) end
  last = frames
  if measure.currentCount == 4 then Lib.Media.System.exit(0) end
end)
measure:start()
"""

BRINDLE_STATIC = """local Display = Lib.Media.Display
local stage = Display.stage
local data = Display.BitmapData.new(32, 32, true, 0xFF6FA8DC)
for i = 1, 1000 do
  local b = Display.Bitmap.new(data)
  b.x, b.y = (i * 37) %% 768, (i * 53) %% 568
  stage:addChild(b)
end
print("static up")
"""

LOVE_SPRITES = """local N = %d
local items = {}
local image
function love.load()
  local data = love.image.newImageData(32, 32)
  data:mapPixel(function() return 0.88, 0.4, 0.4, 1 end)
  image = love.graphics.newImage(data)
  for i = 1, N do items[i] = { math.random(0, 768), math.random(0, 568), math.random() * 4 - 2, math.random() * 4 - 2 } end
end
local frames, last, seconds, acc = 0, 0, 0, 0
function love.update(dt)
  for i = 1, N do
    local it = items[i]
    it[1], it[2] = it[1] + it[3], it[2] + it[4]
    if it[1] < 0 or it[1] > 768 then it[3] = -it[3] end
    if it[2] < 0 or it[2] > 568 then it[4] = -it[4] end
  end
  acc = acc + dt
  if acc >= 1 then
    acc = acc - 1
    seconds = seconds + 1
    if seconds >= 2 then print("fps " .. (frames - last)) io.stdout:flush() end
    last = frames
    if seconds == 4 then love.event.quit(0) end
  end
end
function love.draw()
  for i = 1, N do love.graphics.draw(image, items[i][1], items[i][2]) end
  frames = frames + 1
end
"""

LOVE_STATIC = """local image
function love.load()
  local data = love.image.newImageData(32, 32)
  data:mapPixel(function() return 0.43, 0.66, 0.86, 1 end)
  image = love.graphics.newImage(data)
  print("static up") io.stdout:flush()
end
function love.draw()
  for i = 1, 1000 do love.graphics.draw(image, (i * 37) % 768, (i * 53) % 568) end
end
"""

LOVE_CONF = """function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = %d
end
"""


def brindle_run(binary, main):
    return peers.brindle_project(binary, main, "Sprites")


def love_run(main, vsync):
    return peers.love_project(main, LOVE_CONF % vsync)


def fps_of(cwd, command, env):
    out = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=60).stdout.decode()
    values = [int(line.rsplit("fps ", 1)[1]) for line in out.splitlines() if "fps " in line]
    return min(values) if values else 0


def largest(make, env, low=100, high=4000):
    # The frame rate falls as N grows: bisect for the last N that keeps 60.
    while fps_of(*make(high), env) >= 60 and high < 2000000:
        low, high = high, high * 2
    while high - low > max(50, low // 50):
        mid = (low + high) // 2
        if fps_of(*make(mid), env) >= 60:
            low = mid
        else:
            high = mid
    return low


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/brindle")
    if not shutil.which("love"):
        sys.exit("love is not installed (apt-get install love)")
    with peers.xvfb() as env:
        brindle = largest(lambda n: brindle_run(binary, BRINDLE_SPRITES % n), env)
        love = largest(lambda n: love_run(LOVE_SPRITES % n, 0), env)
        bcpu = peers.cpu_share(*brindle_run(binary, BRINDLE_STATIC), env, 8.0, wait_for_line=True)
        lcpu = peers.cpu_share(*love_run(LOVE_STATIC, 1), env, 8.0, wait_for_line=True)
        print(f"display {env['DISPLAY']}")
        print(f"moving 32x32 bitmaps kept at 60 fps: brindle {brindle}, love {love}, ratio {brindle / love:.2f}x")
        print(f"static scene of 1000 bitmaps, CPU of one core: brindle {bcpu * 100:.1f}%, love {lcpu * 100:.1f}%")


if __name__ == "__main__":
    main()
