#!/usr/bin/env python3
"""Lit cubes: Brindle's 3D engine beside LÖVE 11 on the same Mesa, under one Xvfb, in one run.

Each runtime draws N cubes (N = 1,000 and 10,000) in an 800 by 600 window every frame as fast as
it can, lit by one directional light with a per-pixel diffuse and specular shader, the cubes
turning so that nothing is cached, and reports its frame rate. Brindle uses Lib.Away3D (one
ColorMaterial with a StaticLightPicker, one CubeGeometry shared by every Mesh); LÖVE uses a 3D
mesh of one cube drawn N times with a hand-written lighting shader and a per-cube transform
sent as uniforms (each cube's position and angle, from Lua, as the Brindle script sets each
Mesh's rotation). Rounds alternate between the two; both are pinned to the same cores.

    python3 bench/cubes_vs_love.py build/brindle [cores]
"""

import os
import shutil
import subprocess
import sys

import peers

BRINDLE = """local N = %d
local A3D, Media = Lib.Away3D, Lib.Media
local stage = Media.Display.stage
stage.frameRate = 1000
local view = A3D.Containers.View3D.new()
view.scene = A3D.Containers.Scene3D.new()
view.width, view.height = 800, 600
view.camera.z = -1400
stage:addChild(view)
local light = A3D.Lights.DirectionalLight.new(-0.4, -0.6, 1)
light.ambient = 0.2
view.scene:addChild(light)
local material = A3D.Materials.ColorMaterial.new(0xCC8844)
material.lightPicker = A3D.Materials.LightPickers.StaticLightPicker.new({ light })
local geometry = A3D.Primitives.CubeGeometry.new(10, 10, 10)
local side = math.ceil(N ^ (1 / 3))
local cubes = {}
for i = 0, N - 1 do
  local m = A3D.Entities.Mesh.new(geometry, material)
  m.x = (i %% side - side / 2) * 20
  m.y = ((i // side) %% side - side / 2) * 20
  m.z = (i // (side * side)) * 20
  view.scene:addChild(m)
  cubes[#cubes + 1] = m
end
local frames = 0
stage:addEventListener("enterFrame", function()
  for i = 1, #cubes do cubes[i].rotationY = cubes[i].rotationY + 1 end
  view:render()
  frames = frames + 1
end)
local measure = Media.Utils.Timer.new(1000, 5)
local last = 0
measure:addEventListener("timer", function()
  if measure.currentCount >= 3 then print("fps " .. (frames - last)) end
  last = frames
  if measure.currentCount == 5 then Media.System.exit(0) end
end)
measure:start()
"""

LOVE = """local N = %d
local cube, shader, positions
local vertex = [[
uniform mat4 viewProjection;
uniform vec3 offset;
uniform float angle;
varying vec3 worldNormal;
varying vec3 worldPos;
vec4 position(mat4 transform_projection, vec4 p) {
  float c = cos(angle), s = sin(angle);
  mat3 r = mat3(c, 0.0, -s, 0.0, 1.0, 0.0, s, 0.0, c);
  vec3 world = r * p.xyz + offset;
  worldNormal = r * VertexColor.xyz;
  worldPos = world;
  return viewProjection * vec4(world, 1.0);
}
]]
local fragment = [[
uniform vec3 lightDir;
uniform vec3 eye;
varying vec3 worldNormal;
varying vec3 worldPos;
vec4 effect(vec4 color, Image tex, vec2 uv, vec2 screen) {
  vec3 n = normalize(worldNormal);
  vec3 l = -lightDir;
  vec3 v = normalize(eye - worldPos);
  vec3 h = normalize(l + v);
  vec3 base = vec3(0.8, 0.53, 0.27);
  vec3 lit = base * (0.2 + max(dot(n, l), 0.0)) + vec3(pow(max(dot(n, h), 0.0), 50.0));
  return vec4(lit, 1.0);
}
]]
local function perspective(fov, aspect, near, far)
  local f = 1 / math.tan(fov / 2)
  return { f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (far - near), -2 * far * near / (far - near), 0, 0, 1, 0 }
end
function love.load()
  local faces = { {0,0,-1}, {0,0,1}, {0,1,0}, {0,-1,0}, {-1,0,0}, {1,0,0} }
  local verts = {}
  for _, n in ipairs(faces) do
    local u = n[2] ~= 0 and {1,0,0} or {0,1,0}
    local w = { n[2]*u[3]-n[3]*u[2], n[3]*u[1]-n[1]*u[3], n[1]*u[2]-n[2]*u[1] }
    local corner = function(a, b)
      return { 5*n[1] + 5*a*u[1] + 5*b*w[1], 5*n[2] + 5*a*u[2] + 5*b*w[2], 5*n[3] + 5*a*u[3] + 5*b*w[3], 0, 0, n[1], n[2], n[3], 1 }
    end
    local c = { corner(-1,-1), corner(1,-1), corner(1,1), corner(-1,1) }
    for _, k in ipairs({1,2,3,1,3,4}) do verts[#verts + 1] = c[k] end
  end
  cube = love.graphics.newMesh({ {"VertexPosition", "float", 3}, {"VertexTexCoord", "float", 2}, {"VertexColor", "float", 4} }, verts, "triangles", "static")
  shader = love.graphics.newShader(vertex, fragment)
  local side = math.ceil(N ^ (1 / 3))
  positions = {}
  for i = 0, N - 1 do
    positions[#positions + 1] = { (i %% side - side / 2) * 20, (math.floor(i / side) %% side - side / 2) * 20, math.floor(i / (side * side)) * 20 + 1400 }
  end
  love.graphics.setDepthMode("less", true)
  -- Back faces culled, as the engine does; this mesh's outside faces wind clockwise on screen.
  love.graphics.setFrontFaceWinding("cw")
  love.graphics.setMeshCullMode("back")
  shader:send("viewProjection", perspective(math.pi / 3, 800 / 600, 20, 3000))
  shader:send("lightDir", { -0.4 / 1.22, -0.6 / 1.22, 1 / 1.22 })
  shader:send("eye", { 0, 0, 0 })
end
local frames, last, seconds, acc, angle = 0, 0, 0, 0, 0
function love.update(dt)
  angle = angle + 0.0174
  acc = acc + dt
  if acc >= 1 then
    acc = acc - 1
    seconds = seconds + 1
    if seconds >= 3 then print("fps " .. (frames - last)) io.stdout:flush() end
    last = frames
    if seconds == 5 then love.event.quit(0) end
  end
end
function love.draw()
  love.graphics.clear(0, 0, 0, 1, true, true)
  love.graphics.setShader(shader)
  for i = 1, N do
    -- Each cube turns on its own, as each Mesh does on the other side.
    shader:send("angle", angle + i * 0.001)
    shader:send("offset", positions[i])
    love.graphics.draw(cube)
  end
  love.graphics.setShader()
  frames = frames + 1
end
"""

LOVE_CONF = """function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = 0
  t.window.depth = 24
end
"""


def fps_of(cwd, command, env, cores):
    out = subprocess.run(["taskset", "-c", cores] + command, cwd=cwd, env=env, capture_output=True,
                         timeout=180).stdout.decode()
    values = [int(line.rsplit("fps ", 1)[1]) for line in out.splitlines() if "fps " in line]
    return sum(values) / len(values) if values else 0.0


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/brindle")
    cores = sys.argv[2] if len(sys.argv) > 2 else "2,3"
    if not shutil.which("love"):
        subprocess.run(["apt-get", "install", "-y", "-qq", "love"], check=True)
    rounds = 3
    with peers.xvfb() as env:
        # Mesa's software renderer uses as many threads as the process may use cores.
        env = dict(env, LP_NUM_THREADS=str(len(cores.split(","))))
        for n in (1000, 10000):
            b, l = [], []
            for _ in range(rounds):
                b.append(fps_of(*peers.brindle_project(binary, BRINDLE % n, "Cubes"), env, cores))
                l.append(fps_of(*peers.love_project(LOVE % n, LOVE_CONF), env, cores))
            bm, lm = sorted(b)[rounds // 2], sorted(l)[rounds // 2]
            print(f"{n} lit cubes, frames per second (median of {rounds}): brindle {bm:.1f}, love {lm:.1f}, "
                  f"ratio {bm / lm if lm else 0:.2f}x  (rounds: brindle {b}, love {l})")


if __name__ == "__main__":
    main()
