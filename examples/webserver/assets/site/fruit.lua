-- One fruit from the table, by the query parameter "name".
local req, res = Lib.Web.Request, Lib.Web.Response

local function escape(s)
  return (tostring(s):gsub("[&<>\"']", { ["&"] = "&amp;", ["<"] = "&lt;", [">"] = "&gt;", ['"'] = "&quot;", ["'"] = "&#39;" }))
end

-- Query values arrive as sent: "+" and "%XX" are decoded here.
local function decode(s)
  return (s:gsub("+", " "):gsub("%%(%x%x)", function(h) return string.char(tonumber(h, 16)) end))
end

res.addHeader("Content-Type", "text/html; charset=utf-8")
local name = decode(req.queryString.name or "")
local db = Lib.SQLight.Connection.new("fruit.db")
local rs = db:request("SELECT name, color, price FROM fruit WHERE name = ?", { name })
local row = rs:next()
res.writeString('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Fruit</title>')
res.writeString('<link rel="stylesheet" href="style.css"></head><body>')
if row then
  res.writeString("<h1>" .. escape(row.name) .. "</h1><table>")
  res.writeString("<tr><th>Color</th><td>" .. escape(row.color) .. "</td></tr>")
  res.writeString("<tr><th>Price</th><td>" .. string.format("%.2f", row.price) .. "</td></tr></table>")
else
  res.writeString("<h1>No " .. escape(name) .. " today</h1>")
end
res.writeString('<p><a href="./">Back</a></p></body></html>')
db:close()
