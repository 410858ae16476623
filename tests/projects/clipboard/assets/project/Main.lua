-- An input text field (clicked into by the test) and the general clipboard. The test drives
-- it from outside: xdotool presses ctrl-C, ctrl-V and ctrl-X, xclip reads and writes the
-- desktop's clipboard. Every change of the field is printed with what the clipboard holds.
local M = Lib.Media
local stage = M.Display.stage
local clipboard = M.Clipboard._.generalClipboard
local F = M.ClipboardFormats._

clipboard:setData(F.TEXT_FORMAT, "from brindle")
clipboard:setData(F.HTML_FORMAT, "<b>from brindle</b>")
print("html kept: " .. tostring(clipboard:getData(F.HTML_FORMAT)))

local field = M.Text.TextField.new()
field.type = M.Text.TextFieldType._.INPUT
field.width, field.height = 300, 40
field.text = "hello world"
stage:addChild(field)

field:addEventListener("change", function()
  print("changed: [" .. field.text .. "] html: " .. tostring(clipboard:getData(F.HTML_FORMAT)))
  field:setSelection(0, #field.text)
end)
print("ready")
