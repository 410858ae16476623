#!/usr/bin/env python3
"""Memory of a script that makes and drops host objects every frame, without its help.

The script makes 200 sprites a frame and drops them, for 20,000 frames (the frame rate at its
highest, headless), and never calls collectgarbage itself. It prints the process's resident
memory and the Lua heap every 2,000 frames; the run passes when the resident memory of the last
sample is within 10% of the first.

    python3 bench/gc_pressure.py build/brindle [frames] [objects-per-frame]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

MAIN = """local D = Lib.Media.Display
D.stage.frameRate = 1000
local frames, total, perFrame = 0, %d, %d
local function resident()
  local f = io.open("/proc/self/statm")
  local _, pages = f:read("n", "n")
  f:close()
  return pages * 4096 / 1048576
end
D.stage:addEventListener("enterFrame", function()
  for i = 1, perFrame do
    local s = D.Sprite.new()
    s.x = i
  end
  frames = frames + 1
  if frames %% (total // 10) == 0 then
    print(string.format("sample %%d %%.1f %%.1f", frames, resident(), collectgarbage("count") / 1024))
  end
  if frames == total then Lib.Media.System.exit(0) end
end)
"""


def main():
    binary = os.path.abspath(sys.argv[1])
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    per_frame = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    work = tempfile.mkdtemp(prefix="brindle-gc-")
    try:
        shipped = os.path.join(os.path.dirname(binary), "assets")
        assets = os.path.join(work, "assets")
        shutil.copytree(shipped, assets, ignore=shutil.ignore_patterns("project", "config.xml"))
        os.makedirs(os.path.join(assets, "project"))
        with open(os.path.join(assets, "config.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\n<project startPath="/Main.lua" title="gc" />\n')
        with open(os.path.join(assets, "project", "Main.lua"), "w") as f:
            f.write(MAIN % (frames, per_frame))
        shutil.copy(binary, os.path.join(work, "brindle"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        out = subprocess.run([os.path.join(work, "brindle")], cwd=work, env=env, capture_output=True,
                             text=True, timeout=1800).stdout
    finally:
        shutil.rmtree(work, ignore_errors=True)
    samples = [tuple(float(x) for x in m.groups()) for m in re.finditer(r"sample (\d+) ([\d.]+) ([\d.]+)", out)]
    if not samples:
        print(out)
        sys.exit("no samples")
    print("| frames | resident MB | Lua heap MB |")
    print("|---|---|---|")
    for frame, resident, heap in samples:
        print(f"| {int(frame)} | {resident:.1f} | {heap:.2f} |")
    growth = samples[-1][1] / samples[0][1] - 1
    print(f"\nresident growth from the first sample to the last: {growth * 100:+.1f}%")
    sys.exit(0 if growth <= 0.10 else 1)


if __name__ == "__main__":
    main()
