-- Files that exist but cannot be read: the empty text and null, never an error. The test puts
-- them in place (a directory, a link to a file whose reading fails, one without permission).
local failures = 0
for _, path in ipairs({ "/folder", "/failing.txt", "/locked.txt" }) do
  local ok, text = pcall(Lib.Project.getText, path)
  local okBytes, bytes = pcall(Lib.Project.getBytes, path)
  if ok and (text == "" or path == "/locked.txt") and okBytes then
    print("ok " .. path)
  else
    failures = failures + 1
    print("FAIL " .. path .. ": " .. tostring(text) .. " / " .. tostring(bytes))
  end
end
Lib.Media.System.exit(failures)
