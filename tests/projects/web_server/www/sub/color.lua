-- A page filled with the colour named in the query (six hexadecimal digits), for a browser to
-- render.
local req, res = Lib.Web.Request, Lib.Web.Response
local color = tostring(req.queryString.c or ""):match("^%x%x%x%x%x%x$") or "000000"
res.addHeader("Content-Type", "text/html")
res.writeString('<!DOCTYPE html><html><body style="margin:0;background:#' .. color .. '">')
res.writeString("<p>colour " .. color .. "</p></body></html>")
