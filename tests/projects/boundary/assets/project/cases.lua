-- Runs a table of cases and ends the run with the number of failed cases as its exit code.
-- A case is {name, f, expected}: f returns expected; or {name, f, error = text}: f raises an
-- error whose message contains text.
local function show(v)
  return type(v) == "string" and string.format("%q", v) or tostring(v)
end

return function(cases)
  local failed = 0
  for _, c in ipairs(cases) do
    local ok, got = pcall(c[2])
    local pass
    if c.error then
      pass = not ok and type(got) == "string" and got:find(c.error, 1, true) ~= nil
    else
      pass = ok and got == c[3]
    end
    if not pass then
      failed = failed + 1
      print("FAIL " .. c[1] .. ": " .. (ok and "returned " or "raised ") .. show(got))
    end
  end
  print(string.format("cases run: %d, failed: %d", #cases, failed))
  Lib.Media.System.exit(failed)
end
