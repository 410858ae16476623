-- Never yields: only a signal can end it.
print("spinning")
while true do end
