-- A GPU layer over the whole stage with nothing 2D over it, drawn every frame: a front-facing
-- red triangle at the top left, a back-facing green one at the top right (culled), and a
-- yellow quad drawn through a scissor rectangle at the bottom left, on blue; then a 2D square
-- over it.
local M = Lib.Media
local D3 = M.Display3D
local stage = M.Display.stage
local layer = stage.stage3Ds[1] or stage.stage3Ds[0]

layer:addEventListener(M.Events.Event.CONTEXT3D_CREATE, function()
  local c = layer.context3D
  c:configureBackBuffer(stage.stageWidth, stage.stageHeight, 0, true)
  local asm = D3.Shaders.AGLSL.AGALMiniAssembler.new()
  local program = c:createProgram()
  program:upload(asm:assemble(D3.Context3DProgramType.VERTEX, "mov op, va0\nmov v0, va1"),
                 asm:assemble(D3.Context3DProgramType.FRAGMENT, "mov oc, v0"))
  -- x, y (y up is the top), r, g, b, a
  local vertices = {
    -1, 1, 1, 0, 0, 1,   0, 1, 1, 0, 0, 1,   -1, 0, 1, 0, 0, 1,  -- clockwise on screen
    0, 1, 0, 1, 0, 1,    0, 0, 0, 1, 0, 1,   1, 1, 0, 1, 0, 1,   -- counter-clockwise
    -1, 1, 1, 1, 0, 1,   1, 1, 1, 1, 0, 1,   -1, -1, 1, 1, 0, 1,  1, -1, 1, 1, 0, 1,
  }
  local vb = c:createVertexBuffer(10, 6)
  vb:uploadFromVector(vertices, 0, 10)
  local triangles = c:createIndexBuffer(6)
  triangles:uploadFromVector({0, 1, 2, 3, 4, 5}, 0, 6)
  local quad = c:createIndexBuffer(6)
  quad:uploadFromVector({6, 7, 8, 7, 9, 8}, 0, 6)
  local frames, stopped, square = 0, nil, nil
  stage:addEventListener("enterFrame", function()
    frames = frames + 1
    -- Once the test has looked (it writes "next"), the layer stops drawing and a white square
    -- comes over its corner: its last frame, shown from the window, is composed under it.
    if not square and frames > 6 then
      local flag = io.open("next", "r")
      if flag then
        flag:close()
        stopped = frames
      end
    end
    if stopped then
      if frames == stopped then
        square = M.Display.Sprite.new()
        square.graphics:beginFill(0xFFFFFF)
        square.graphics:drawRect(700, 500, 100, 100)
        square.graphics:endFill()
        stage:addChild(square)
      elseif frames == stopped + 4 then
        print("composed running")
      end
      return
    end
    c:clear(0, 0, 1, 1)
    c:setProgram(program)
    c:setVertexBufferAt(0, vb, 0, D3.Context3DVertexBufferFormat.FLOAT_2)
    c:setVertexBufferAt(1, vb, 2, D3.Context3DVertexBufferFormat.FLOAT_4)
    c:setCulling(D3.Context3DTriangleFace.BACK)
    c:setScissorRectangle(nil)
    c:drawTriangles(triangles)
    c:setScissorRectangle(M.Geom.Rectangle.new(0, 450, 200, 150))
    c:drawTriangles(quad)
    if frames == 5 then
      -- What the back buffer holds, read the way a bitmap is: row 0 at the top.
      local bitmap = M.Display.BitmapData.new(800, 600, false, 0)
      c:drawToBitmapData(bitmap)
      print(string.format("read %06x %06x %06x %06x", bitmap:getPixel(20, 20), bitmap:getPixel(450, 20),
                          bitmap:getPixel(20, 590), bitmap:getPixel(20, 400)))
    end
    c:present()
    if frames == 6 then print("direct running") end
  end)
end)
layer:requestContext3D()
