#!/usr/bin/env python3
"""Lib.SQLight beside LuaSQL (Debian's lua-sql-sqlite3) on Lua 5.4, in one run.

Installs LuaSQL's sqlite3 driver when it is missing (apt-get, through sudo when not root), runs
the SQLight benchmarks of brindle_bench (bench/SQLightBench.cpp: both sides in the same
process, on the same Lua 5.4 library and the same libsqlite3) in rounds and prints the median
times, the median of the rounds' ratios and the best round's ratio. Both sides run pinned to the
same core (taskset; the last core this process may use, or the one given as third argument).

    python3 bench/sqlight_vs_luasql.py build/brindle_bench [repetitions] [core]
"""

import json
import os
import shutil
import statistics
import subprocess
import sys

PACKAGES = ["lua-sql-sqlite3"]

# (Brindle benchmark, LuaSQL benchmark, what, target ratio)
PAIRS = [
    ("SQLight_Insert_Brindle", "SQLight_Insert_LuaSQL",
     "insert 100,000 rows in one transaction", 1.0),
    ("SQLight_Read_Brindle", "SQLight_Read_LuaSQL",
     "read them by column name (LuaSQL refills one table)", 1.5),
    ("SQLight_Read_Brindle", "SQLight_Read_LuaSQLFreshRows",
     "read them by column name (LuaSQL: a table per row)", 1.0),
]


def installed(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                       capture_output=True, text=True)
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


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    core = sys.argv[3] if len(sys.argv) > 3 else str(max(os.sched_getaffinity(0)))
    ensure_packages()
    sides = ["^SQLight_.*_Brindle$", "^SQLight_.*_LuaSQL"]
    # A round runs each side once, in a process of its own on the same core; the rounds
    # alternate which side goes first, so that a change in the machine's other load reaches
    # both sides of a ratio alike.
    rounds = []
    for n in range(repetitions):
        times = {}
        for side in (sides if n % 2 == 0 else sides[::-1]):
            out = subprocess.run(["taskset", "-c", core, bench, "--benchmark_filter=" + side,
                                  "--benchmark_format=json"],
                                 check=True, capture_output=True, text=True).stdout
            for b in json.loads(out)["benchmarks"]:
                if b.get("error_occurred"):
                    sys.exit("%s: %s" % (b["name"], b.get("error_message")))
                times[b["name"]] = b["real_time"]  # milliseconds
        rounds.append(times)
    print("%-52s %9s %9s %7s %7s  %s" % ("medians of %d rounds" % repetitions, "Brindle", "LuaSQL",
                                         "ratio", "best", "target"))
    for brindle, luasql, what, target in PAIRS:
        b = statistics.median(r[brindle] for r in rounds)
        l = statistics.median(r[luasql] for r in rounds)
        ratios = [r[brindle] / r[luasql] for r in rounds]
        ratio = statistics.median(ratios)
        verdict = "%.1fx %s" % (target, "ok" if ratio <= target else "MISSED")
        print("%-52s %6.1f ms %6.1f ms %6.2fx %6.2fx  %s" % (what, b, l, ratio, min(ratios), verdict))

if __name__ == "__main__":
    main()
