-- A view over the whole stage with nothing 2D over it: an unlit red cube high in the view,
-- in front of a blue background.
local A3D, Media = Lib.Away3D, Lib.Media
local stage = Media.Display.stage
local view = A3D.Containers.View3D.new()
view.scene = A3D.Containers.Scene3D.new()
view.width, view.height = stage.stageWidth, stage.stageHeight
view.backgroundColor = 0x3366CC
view.camera.z = -600
stage:addChild(view)
local cube = A3D.Entities.Mesh.new(A3D.Primitives.CubeGeometry.new(200, 200, 200),
  A3D.Materials.ColorMaterial.new(0xFF0000))
cube.y = 150
view.scene:addChild(cube)
local frames = 0
stage:addEventListener("enterFrame", function()
  cube.rotationY = cube.rotationY + 1
  view:render()
  frames = frames + 1
  if frames == 5 then print("full stage running") end
end)
