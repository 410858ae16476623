#!/usr/bin/env python3
"""Lib.Sys's JSON, XML and SHA-256 beside lua-cjson, LuaExpat's lxp.lom and sha256sum, in one run.

Installs the peers when they are missing (apt-get, through sudo when not root), runs the
benchmarks of bench/SysTextBench.cpp in rounds, one process per benchmark pinned to the same
core, alternating which side goes first, and prints the median times, the median of the
rounds' ratios and the best round's ratio.

    python3 bench/systext_vs_peers.py build/brindle_bench [rounds] [core]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402

PACKAGES = ["lua5.4", "lua-cjson", "lua-expat"]

# (Brindle benchmark, peer benchmark, what, at most this ratio of Brindle's time to the peer's)
PAIRS = [
    ("Json_Parse_Brindle", "Json_Parse_Cjson", "Json.parse of 1 MB vs cjson.decode", 1.0),
    ("Json_Stringify_Brindle", "Json_Stringify_Cjson", "Json.stringify of it vs cjson.encode", 1.0),
    ("Xml_ParseWalk_Brindle", "Xml_ParseWalk_Lom", "Xml.parse + walk of 10 MB vs lxp.lom", 1.0),
    ("Sha256_Brindle", "Sha256_Sha256sum", "Sha256 of 100 MB vs sha256sum", 1.25),
]


def run_one(bench, core, name):
    times = peers.benchmark_times(bench, core, "^%s/" % name, "--benchmark_min_time=0.5")
    return next(iter(times.values()))  # milliseconds


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    core = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    peers.ensure_packages(PACKAGES)
    times = {name: [] for pair in PAIRS for name in pair[:2]}
    for r in range(rounds):
        for brindle, peer, _, _ in PAIRS:
            b, p = peers.in_turn(r, [lambda: run_one(bench, core, brindle), lambda: run_one(bench, core, peer)])
            times[brindle].append(b)
            times[peer].append(p)
    print("%-40s %10s %10s %7s %7s  %s" % ("medians of %d rounds" % rounds, "Brindle", "peer",
                                         "ratio", "best", "target"))
    for brindle, peer, what, target in PAIRS:
        b, p, ratio, best = peers.compare(times[brindle], times[peer])
        verdict = "%.2fx %s" % (target, "ok" if ratio <= target else "MISSED")
        print("%-40s %7.1f ms %7.1f ms %6.2fx %6.2fx  %s" % (what, b, p, ratio, best, verdict))


if __name__ == "__main__":
    main()
