-- Models in three formats and a broken one, a sphere mirroring a cube map, aligned 3D text and
-- the frame-rate panel, each printing what it shows; ends with code 5.
local A3D, Media = Lib.Away3D, Lib.Media
local stage = Media.Display.stage
local BitmapData = Media.Display.BitmapData

local view = A3D.Containers.View3D.new()
stage:addChild(view)
view.scene = A3D.Containers.Scene3D.new()
view.width, view.height = 64, 64
view.backgroundColor = 0x000000
view.camera.z = -300

local function shoot()
  local shot = BitmapData.new(64, 64, false, 0)
  view.renderer:queueSnapshot(shot)
  view:render()
  return shot
end

-- The models: each reports its mesh and its vertex and triangle counts.
local pending = 0
for _, name in ipairs({"quad.dae", "quad.fbx", "quad.gltf", "broken.dae"}) do
  local loader = A3D.Loaders.Loader3D.new()
  local meshes = {}
  pending = pending + 1
  loader:addEventListener("assetComplete", function(e)
    if e.assetType == A3D.Library.Assets.Asset3DType.MESH then meshes[#meshes + 1] = e.asset end
  end)
  loader:addEventListener("resourceComplete", function()
    local m = meshes[1]
    local sub = m.geometry.subGeometries[1]
    print(string.format("%s: %d mesh %s, %d vertices, %d triangles", name, #meshes, m.name, sub.numVertices, sub.numTriangles))
    pending = pending - 1
  end)
  loader:addEventListener("loadError", function(e)
    print(name .. ": " .. e.message:sub(1, #("Cannot read the model " .. name)))
    pending = pending - 1
  end)
  loader:load("/models/" .. name)
end

-- A white sphere that mirrors a cube of six colours: facing the camera it shows -z.
local colours = {0xFF0000, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFFFF00, 0x0000FF}
local faces = {}
for i, c in ipairs(colours) do faces[i] = BitmapData.new(4, 4, false, 0xFF000000 | c) end
local cube = A3D.Textures.BitmapCubeTexture.new(table.unpack(faces))
local white = A3D.Textures.BitmapTexture.new(BitmapData.new(2, 2, false, 0xFFFFFFFF))
local material = A3D.Materials.TextureMultiPassMaterial.new(white)
material:addMethod(A3D.Materials.Methods.EnvMapMethod.new(cube, 1))
local sphere = A3D.Entities.Mesh.new(A3D.Primitives.SphereGeometry.new(50, 32, 24), material)
view.scene:addChild(sphere)
print(string.format("mirror %06x", shoot():getPixel(32, 32)))
view.scene:removeChild(sphere)

-- Text in a 200 x 100 box centred on the origin, right and bottom aligned: its ink is in the
-- lower right of the box.
local Text = A3D.Text
local field = Text.TextField.new(200, 100, "HH", Text.BitmapFont.new("DejaVu Sans", 32, true), 30, 0xFF0000,
                                 Text.HAlign.RIGHT, Text.VAlign.BOTTOM)
field.x, field.y = -100, 50
view.scene:addChild(field)
local shot = shoot()
local left, right, top, bottom = 64, -1, 64, -1
for y = 0, 63 do
  for x = 0, 63 do
    if shot:getPixel(x, y) ~= 0 then
      left, right = math.min(left, x), math.max(right, x)
      top, bottom = math.min(top, y), math.max(bottom, y)
    end
  end
end
local corner = view:project(Lib.Media.Geom.Vector3D.new(100, -50, 0))
print(string.format("text right %s bottom %s left of centre %s", tostring(math.abs(right - corner.x) <= 3),
                    tostring(math.abs(bottom - corner.y) <= 3), tostring(left < 32)))

-- The frame-rate panel over the view, until it has shown a rate.
local fps = A3D.Debug.AwayFPS.new(view)
stage:addChild(fps)
local frames = 0
stage:addEventListener("enterFrame", function()
  frames = frames + 1
  if pending > 0 or (fps.fps == 0 and frames < 600) then return end
  print("fps " .. tostring(fps.fps > 0) .. " " .. fps.text:match("^FPS: ") .. tostring(fps.text:find("TRI: ") ~= nil))
  fps:dispose()
  print("fps disposed " .. tostring(fps.parent == nil))
  local info = view.context3D.driverInfo
  print("driver " .. (info:match("^OpenGL ES %d") and "es" or info:match("^OpenGL %d") and "desktop" or info))
  Media.System.exit(5)
end)
