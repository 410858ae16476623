local M = {}

function M.greet(name)
  return "Hello from " .. name .. " on " .. _VERSION
end

return M
