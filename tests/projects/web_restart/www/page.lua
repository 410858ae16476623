Lib.Web.Response.writeString("page " .. tostring(seen == nil)) seen = true
