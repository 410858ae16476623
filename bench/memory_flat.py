#!/usr/bin/env python3
"""Runs bench/projects/drop_objects with a build's brindle, headless, and reports its resident
set size over the frames: the first sample after warm-up against the largest and the last.

    bench/memory_flat.py build/brindle [frames]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/brindle")
frames = sys.argv[2] if len(sys.argv) > 2 else "20000"
work = tempfile.mkdtemp(prefix="brindle-memory-")
try:
    shutil.copytree(os.path.join(os.path.dirname(binary), "assets"), os.path.join(work, "assets"))
    shutil.rmtree(os.path.join(work, "assets", "project"))
    shutil.copytree(os.path.join(here, "projects", "drop_objects", "assets"),
                    os.path.join(work, "assets"), dirs_exist_ok=True)
    os.link(binary, os.path.join(work, "brindle"))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["FRAMES"] = frames
    out = subprocess.run([os.path.join(work, "brindle")], cwd=work, env=env, capture_output=True,
                         text=True, timeout=3600)
    samples = [(int(f), int(kb)) for f, kb in re.findall(r"RSS (\d+) (\d+)", out.stdout)]
    if len(samples) < 4:
        sys.exit("too few samples (exit %d):\n%s" % (out.returncode, out.stdout[-3000:]))
    base = samples[1][1]  # after the first 1,000 frames: caches and the collector warmed up
    peak = max(kb for _, kb in samples[1:])
    last = samples[-1][1]
    print("frames %d, samples %d: RSS at frame %d %.1f MB, peak %.1f MB (%+.1f%%), last %.1f MB (%+.1f%%)" %
          (samples[-1][0], len(samples), samples[1][0], base / 1024, peak / 1024,
           100.0 * (peak - base) / base, last / 1024, 100.0 * (last - base) / base))
    print("samples (frame:MB): " + " ".join("%d:%.0f" % (f, kb / 1024) for f, kb in samples))
finally:
    shutil.rmtree(work, ignore_errors=True)
