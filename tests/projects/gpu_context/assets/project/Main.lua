-- Asks for the GPU context, draws a red triangle with AGAL and checks what comes back, then
-- prints the errors of bad input and ends with code 7.
local M = Lib.Media
local D3 = M.Display3D
local stage = M.Display.stage
local layer = stage.stage3Ds[1] or stage.stage3Ds[0]

local function failure(f)
  local ok, message = pcall(f)
  -- Without the script position in front.
  return ok and "(no error)" or (tostring(message):gsub("^.-:%d+: ", ""))
end

layer:addEventListener(M.Events.Event.CONTEXT3D_CREATE, function()
  local c = layer.context3D
  c:configureBackBuffer(32, 32, 0, true)
  c:clear(0, 0, 1, 1)
  local vertex = D3.Shaders.AGLSL.AGALMiniAssembler.new()
  local fragment = D3.Shaders.AGLSL.AGALMiniAssembler.new()
  local program = c:createProgram()
  program:upload(vertex:assemble(D3.Context3DProgramType.VERTEX, "mov op, va0\nmov v0, va1"),
                 fragment:assemble(D3.Context3DProgramType.FRAGMENT, "mov oc, v0"))
  local vb = c:createVertexBuffer(3, 6)
  vb:uploadFromVector({-1, 1, 1, 0, 0, 1,  1, 1, 1, 0, 0, 1,  -1, -1, 1, 0, 0, 1}, 0, 3)
  local ib = c:createIndexBuffer(3)
  ib:uploadFromVector({0, 1, 2}, 0, 3)
  c:setProgram(program)
  c:setVertexBufferAt(0, vb, 0, D3.Context3DVertexBufferFormat.FLOAT_2)
  c:setVertexBufferAt(1, vb, 2, D3.Context3DVertexBufferFormat.FLOAT_4)
  c:setCulling(D3.Context3DTriangleFace.BACK)
  c:setBlendFactors(D3.Context3DBlendFactor.ONE, D3.Context3DBlendFactor.ZERO)
  c:drawTriangles(ib)
  local bitmap = M.Display.BitmapData.new(32, 32, false, 0)
  c:drawToBitmapData(bitmap)
  print(string.format("pixels %06x %06x", bitmap:getPixel(3, 3), bitmap:getPixel(28, 28)))
  c:present()

  print("assemble: " .. failure(function() vertex:assemble("vertex", "bogus op, va0") end))
  print("upload: " .. failure(function() vb:uploadFromVector({1, 2}, 2, 3) end))
  local glsl = D3.Shaders.GLSL
  local g = glsl.GLSLProgram.new(c)
  print("compile: " .. failure(function()
    g:upload(glsl.GLSLVertexShader.new("void main() { gl_Position = vec4(0.0); }"),
             glsl.GLSLFragmentShader.new("void main() { gl_FragColor = oops; }"))
  end))
  print("draw: " .. failure(function() c:setVertexBufferAt(1, nil); c:drawTriangles(ib) end))
  print("format: " .. failure(function() c:setVertexBufferAt(0, vb, 0, "float5") end))
  c:dispose()
  print("disposed: " .. failure(function() c:clear() end))
  M.System.exit(7)
end)
layer:requestContext3D()
