"""What the side-by-side benchmarks beside LÖVE share: one Xvfb, project folders for both
runtimes, and the CPU a running process uses."""

import atexit
import contextlib
import os
import shutil
import subprocess
import tempfile
import time


@contextlib.contextmanager
def xvfb():
    """An X server on a free display; yields the environment for programs to run on it."""
    server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + server.stdout.readline().decode().strip()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        yield env
    finally:
        server.terminate()
        server.wait()


def _scratch(prefix):
    """A temporary folder removed when the benchmark ends."""
    d = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, d, True)
    return d


def brindle_project(binary, main, title="Bench"):
    """A folder with the binary, its shipped assets and a project whose main script is `main`;
    (folder, command). The binary is hard-linked where it can be (a build's binary is a few
    hundred megabytes with its debug information), else copied."""
    d = _scratch("brindle-bench-")
    os.makedirs(os.path.join(d, "assets", "project"))
    assets = os.path.join(os.path.dirname(binary), "assets")
    for name in os.listdir(assets):
        if name not in ("project", "config.xml"):
            src = os.path.join(assets, name)
            (shutil.copytree if os.path.isdir(src) else shutil.copy)(src, os.path.join(d, "assets", name))
    with open(os.path.join(d, "assets", "config.xml"), "w") as f:
        f.write(f'<project startPath="/Main.lua" title="{title}" />')
    with open(os.path.join(d, "assets", "project", "Main.lua"), "w") as f:
        f.write(main)
    try:
        os.link(binary, os.path.join(d, "brindle"))
    except OSError:
        shutil.copy(binary, os.path.join(d, "brindle"))
    return d, [os.path.join(d, "brindle")]


def love_project(main, conf):
    """A LÖVE game folder; (folder, command)."""
    d = _scratch("love-bench-")
    with open(os.path.join(d, "main.lua"), "w") as f:
        f.write(main)
    with open(os.path.join(d, "conf.lua"), "w") as f:
        f.write(conf)
    return d, ["love", d]


def cpu_share(cwd, command, env, seconds, wait_for_line=False):
    """The share of one core the process uses over `seconds`, after a second of start-up."""
    p = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if wait_for_line:
        p.stdout.readline()
    time.sleep(1.0)

    def cpu():
        with open(f"/proc/{p.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    before = cpu()
    time.sleep(seconds)
    used = cpu() - before
    p.kill()
    p.wait()
    return used / seconds
