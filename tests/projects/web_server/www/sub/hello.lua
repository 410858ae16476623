-- Greets the name given in the query or the form.
local req, res = Lib.Web.Request, Lib.Web.Response
res.addHeader("Content-Type", "text/plain")
local name = req.form.name or req.queryString.name or "nobody"
res.writeString(req.requestType .. " hello " .. name)
