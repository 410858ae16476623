-- A scene built, drawn and picked by a script: a model loaded from the project, and one that
-- is missing.
local A3D, Media = Lib.Away3D, Lib.Media
local View3D = A3D.Containers.View3D
local stage = Media.Display.stage

local view = View3D.new()
stage:addChild(view)
view.scene = A3D.Containers.Scene3D.new()
view.width, view.height = 64, 64
view.backgroundColor = 0x0000FF
view.camera.z = -300

local loader = A3D.Loaders.Loader3D.new()
local missing = A3D.Loaders.Loader3D.new()
missing:addEventListener("loadError", function(e) print("missing: " .. e.message) end)
missing:load("/models/none.obj")

loader:addEventListener("resourceComplete", function()
  view.scene:addChild(loader)
  -- The model's nodes are containers; its mesh is the first object with a geometry.
  local mesh = loader
  while mesh.geometry == nil do mesh = mesh:getChildAt(0) end
  mesh.mouseEnabled = true
  local shot = Media.Display.BitmapData.new(64, 64, false, 0)
  view.renderer:queueSnapshot(shot)
  view:render()
  print(string.format("centre %06x corner %06x", shot:getPixel(32, 36), shot:getPixel(2, 2)))
  local hit = view.mousePicker:getViewCollision(32, 36, view)
  print("picked " .. tostring(hit ~= nil and hit.entity == mesh))
  print("views " .. #View3D._.view3DList)
  Media.System.exit(3)
end)
loader:load(Lib.Media.Net.URLRequest.new("/models/tri.obj"))
