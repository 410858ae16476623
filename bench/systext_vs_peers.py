#!/usr/bin/env python3
"""Lib.Sys's JSON, XML and SHA-256 beside lua-cjson, LuaExpat's lxp.lom and sha256sum, in one run.

Installs the peers when they are missing (apt-get, through sudo when not root), runs the
benchmarks of bench/SysTextBench.cpp in rounds, one process per benchmark pinned to the same
core, alternating which side goes first, and prints the median times, the median of the
rounds' ratios and the best round's ratio.

    python3 bench/systext_vs_peers.py build/brindle_bench [rounds] [core]
"""

import json
import os
import shutil
import statistics
import subprocess
import sys

PACKAGES = ["lua5.4", "lua-cjson", "lua-expat"]

# (Brindle benchmark, peer benchmark, what, at most this ratio of Brindle's time to the peer's)
PAIRS = [
    ("Json_Parse_Brindle", "Json_Parse_Cjson", "Json.parse of 1 MB vs cjson.decode", 1.0),
    ("Json_Stringify_Brindle", "Json_Stringify_Cjson", "Json.stringify of it vs cjson.encode", 1.0),
    ("Xml_ParseWalk_Brindle", "Xml_ParseWalk_Lom", "Xml.parse + walk of 10 MB vs lxp.lom", 1.0),
    ("Sha256_Brindle", "Sha256_Sha256sum", "Sha256 of 100 MB vs sha256sum", 1.25),
]


def installed(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return "install ok installed" in r.stdout


def ensure_packages():
    missing = [p for p in PACKAGES if not installed(p)]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    if sudo and not shutil.which("sudo"):
        sys.exit("missing " + " ".join(missing) + " and no sudo to install it")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=env)


def run_one(bench, core, name):
    out = subprocess.run(["taskset", "-c", str(core), bench, "--benchmark_filter=^%s/" % name,
                          "--benchmark_min_time=0.5", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    b = json.loads(out)["benchmarks"][0]
    if b.get("error_occurred"):
        sys.exit("%s: %s" % (name, b.get("error_message")))
    return b["real_time"]  # milliseconds


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    core = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    ensure_packages()
    times = {name: [] for pair in PAIRS for name in pair[:2]}
    for r in range(rounds):
        for brindle, peer, _, _ in PAIRS:
            order = (brindle, peer) if r % 2 == 0 else (peer, brindle)
            for name in order:
                times[name].append(run_one(bench, core, name))
    print("%-40s %10s %10s %7s %7s  %s" % ("medians of %d rounds" % rounds, "Brindle", "peer",
                                         "ratio", "best", "target"))
    for brindle, peer, what, target in PAIRS:
        b = statistics.median(times[brindle])
        p = statistics.median(times[peer])
        ratios = [x / y for x, y in zip(times[brindle], times[peer])]
        ratio = statistics.median(ratios)
        verdict = "%.2fx %s" % (target, "ok" if ratio <= target else "MISSED")
        print("%-40s %7.1f ms %7.1f ms %6.2fx %6.2fx  %s" % (what, b, p, ratio, min(ratios), verdict))


if __name__ == "__main__":
    main()
