-- Keeps the window open until it is closed.
print("window up")
