"""What the side-by-side benchmarks share: installing their peers, rounds that alternate which
side goes first, commands pinned to a core, Google Benchmark runs, one Xvfb, project folders for
Brindle and LÖVE, and the CPU a running process uses."""

import atexit
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def installed(package):
    """Whether the Debian package is installed."""
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return "install ok installed" in r.stdout


def ensure_packages(packages):
    """Installs those of `packages` that are missing (apt-get, through sudo when not root)."""
    missing = [p for p in packages if not installed(p)]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    if sudo and not shutil.which("sudo"):
        sys.exit("missing " + " ".join(missing) + " and no sudo to install it")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=env)


def pinned(core, command):
    """`command` run by taskset on `core` (a number or a taskset core list)."""
    return ["taskset", "-c", str(core)] + list(command)


def in_turn(round_index, sides):
    """Calls each of `sides` once, in their order in even rounds and backwards in odd ones, so that
    a change in the machine's other load reaches both sides of a ratio alike; their results, in
    the order of `sides`."""
    order = range(len(sides)) if round_index % 2 == 0 else reversed(range(len(sides)))
    results = [None] * len(sides)
    for i in order:
        results[i] = sides[i]()
    return results


def rounds(count, sides):
    """`count` rounds of in_turn(); a list of each round's results."""
    return [in_turn(r, sides) for r in range(count)]


def benchmark_times(bench, core, name_filter, *options):
    """Runs the Google Benchmark binary `bench` pinned to `core` on the benchmarks that
    `name_filter` matches; their real times in milliseconds by name. Exits on a benchmark that
    reports an error."""
    out = subprocess.run(pinned(core, [bench, "--benchmark_filter=" + name_filter, *options,
                                       "--benchmark_format=json"]),
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("%s: %s" % (b["name"], b.get("error_message")))
        times[b["name"]] = b["real_time"]
    return times


def compare(brindle, peer):
    """Brindle's and the peer's results of the same rounds: (median of Brindle's, median of the
    peer's, median of the rounds' ratios, smallest ratio)."""
    ratios = [b / p for b, p in zip(brindle, peer)]
    return statistics.median(brindle), statistics.median(peer), statistics.median(ratios), min(ratios)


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
