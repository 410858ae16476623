local M = {}
local function area(shape)
  return shape.width * shape.height
end
function M.draw(shape)
  local a = area(shape)
  return a
end
return M
