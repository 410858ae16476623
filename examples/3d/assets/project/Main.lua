-- Brindle 3D: textured, lit objects turning over a floor, a particle fountain, and a camera
-- that hovers around the scene as the mouse drags.
local A3D, Media = Lib.Away3D, Lib.Media
local stage = Media.Display.stage
local BitmapData = Media.Display.BitmapData

local view = A3D.Containers.View3D.new()
view.scene = A3D.Containers.Scene3D.new()
view.backgroundColor = 0x1A2233
view.antiAlias = 4
stage:addChild(view)

-- A checkerboard texture, drawn here rather than loaded.
local function checker(size, a, b)
  local bmp = BitmapData.new(size, size, false, a)
  local cell = size // 8
  for y = 0, 7 do
    for x = 0, 7 do
      if (x + y) % 2 == 1 then bmp:fillRect(Media.Geom.Rectangle.new(x * cell, y * cell, cell, cell), b) end
    end
  end
  return bmp
end

-- Lights: a warm sun and a cool point light near the objects.
local sun = A3D.Lights.DirectionalLight.new(-1, -1, 1)
sun.color = 0xFFF2D8
sun.ambient = 0.25
local lamp = A3D.Lights.PointLight.new()
lamp.color = 0x88AAFF
lamp.y, lamp.z = 150, -150
lamp.radius, lamp.fallOff = 200, 600
view.scene:addChild(sun)
view.scene:addChild(lamp)
local lights = A3D.Materials.LightPickers.StaticLightPicker.new({ sun, lamp })

local function lit(material)
  material.lightPicker = lights
  return material
end

local floorMaterial = lit(A3D.Materials.TextureMaterial.new(A3D.Utils.Cast.bitmapTexture(checker(256, 0xFF556677, 0xFF334455)), true, true))
local floor = A3D.Entities.Mesh.new(A3D.Primitives.PlaneGeometry.new(1200, 1200, 4, 4), floorMaterial)
floor.y = -100
view.scene:addChild(floor)

local crate = lit(A3D.Materials.TextureMaterial.new(A3D.Textures.BitmapTexture.new(checker(128, 0xFFD9822B, 0xFF8C4A12))))
local objects = {
  A3D.Entities.Mesh.new(A3D.Primitives.CubeGeometry.new(120, 120, 120), crate),
  A3D.Entities.Mesh.new(A3D.Primitives.SphereGeometry.new(70, 32, 24), lit(A3D.Materials.ColorMaterial.new(0xC0392B))),
  A3D.Entities.Mesh.new(A3D.Primitives.TorusGeometry.new(60, 22, 32, 16), lit(A3D.Materials.ColorMaterial.new(0x27AE60))),
}
for i, mesh in ipairs(objects) do
  mesh.x = (i - 2) * 260
  mesh.mouseEnabled = true
  mesh:addEventListener(A3D.Events.MouseEvent3D.CLICK, function(e)
    e.object.scaleX = e.object.scaleX > 1 and 1 or 1.3
    e.object.scaleY, e.object.scaleZ = e.object.scaleX, e.object.scaleX
  end)
  view.scene:addChild(mesh)
end

-- A fountain of 300 billboards going up and falling apart, fading as they go.
local quads = {}
for i = 1, 300 do quads[i] = A3D.Primitives.PlaneGeometry.new(8, 8, 1, 1, false) end
local fountainGeometry = A3D.Tools.Helpers.ParticleGeometryHelper._.generateGeometry(quads)
local set = A3D.Animators.ParticleAnimationSet.new(true, true)
local Mode = A3D.Animators.Data.ParticlePropertiesMode
set:addAnimation(A3D.Animators.Nodes.ParticleBillboardNode.new())
set:addAnimation(A3D.Animators.Nodes.ParticleVelocityNode.new(Mode.LOCAL_STATIC))
set:addAnimation(A3D.Animators.Nodes.ParticleColorNode.new(Mode.GLOBAL, true, false, false, false,
  Media.Geom.ColorTransform.new(1, 1, 1, 1), Media.Geom.ColorTransform.new(1, 0.4, 0.1, 0)))
local Velocity = A3D.Animators.Nodes.ParticleVelocityNode._.VELOCITY_VECTOR3D
set.initParticleFunc = function(p)
  p.startTime = math.random() * 3
  p.duration = 3
  local a, s = math.random() * math.pi * 2, math.random() * 40
  p[Velocity] = Media.Geom.Vector3D.new(math.cos(a) * s, 80 + math.random() * 60, math.sin(a) * s)
end
local sparkMaterial = A3D.Materials.ColorMaterial.new(0xFFE08A)
sparkMaterial.blendMode = "add"
local fountain = A3D.Entities.Mesh.new(fountainGeometry, sparkMaterial)
fountain.y, fountain.z = -90, 220
fountain.animator = A3D.Animators.ParticleAnimator.new(set)
fountain.animator:start()
view.scene:addChild(fountain)

-- A 3D caption.
local caption = A3D.Text.TextField.new(600, 0, "Brindle 3D", A3D.Text.BitmapFont.new("DejaVu Sans", 48, true), 60, 0xFFFFFF, "center")
caption.x, caption.y, caption.z = -300, 220, 100
view.scene:addChild(caption)

-- The camera hovers around the middle; dragging the mouse turns it.
local hover = A3D.Controllers.HoverController.new(view.camera, nil, 20, 25, 900)
local dragging, lastX, lastY = false, 0, 0
stage:addEventListener(Media.Events.MouseEvent.MOUSE_DOWN, function(e) dragging, lastX, lastY = true, e.stageX, e.stageY end)
stage:addEventListener(Media.Events.MouseEvent.MOUSE_UP, function() dragging = false end)
stage:addEventListener(Media.Events.MouseEvent.MOUSE_MOVE, function(e)
  if not dragging then return end
  hover.panAngle = hover.panAngle + (e.stageX - lastX) * 0.4
  hover.tiltAngle = hover.tiltAngle + (e.stageY - lastY) * 0.3
  lastX, lastY = e.stageX, e.stageY
end)

stage:addChild(A3D.Debug.AwayFPS.new(view, 8, 8))

local frames = 0
stage:addEventListener(Media.Events.Event.ENTER_FRAME, function()
  for i, mesh in ipairs(objects) do
    mesh.rotationY = mesh.rotationY + 1 + i * 0.3
    mesh.rotationX = mesh.rotationX + 0.5
  end
  hover:update()
  view:render()
  frames = frames + 1
  if frames == 3 then print("3d running") end
end)
