#!/usr/bin/env python3
"""Lib.SQLight beside LuaSQL (Debian's lua-sql-sqlite3) on Lua 5.4, in one run.

Installs LuaSQL's sqlite3 driver when it is missing (apt-get, through sudo when not root), runs
the SQLight benchmarks of brindle_bench (bench/SQLightBench.cpp: both sides in the same
process, on the same Lua 5.4 library and the same libsqlite3) in rounds and prints the median
times, the median of the rounds' ratios and the best round's ratio. Both sides run pinned to the
same core (taskset; the last core this process may use, or the one given as third argument).

    python3 bench/sqlight_vs_luasql.py build/brindle_bench [repetitions] [core]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402
from peers import installed  # noqa: E402,F401  (bench/http_vs_curl.py takes it from here)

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


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    core = sys.argv[3] if len(sys.argv) > 3 else str(max(os.sched_getaffinity(0)))
    peers.ensure_packages(PACKAGES)
    sides = ["^SQLight_.*_Brindle$", "^SQLight_.*_LuaSQL"]
    # A round runs each side once, in a process of its own on the same core, alternating which
    # side goes first.
    rounds = [{**b, **l} for b, l in peers.rounds(repetitions, [
        lambda: peers.benchmark_times(bench, core, sides[0]),
        lambda: peers.benchmark_times(bench, core, sides[1])])]
    print("%-52s %9s %9s %7s %7s  %s" % ("medians of %d rounds" % repetitions, "Brindle", "LuaSQL",
                                         "ratio", "best", "target"))
    for brindle, luasql, what, target in PAIRS:
        b, l, ratio, best = peers.compare([r[brindle] for r in rounds], [r[luasql] for r in rounds])
        verdict = "%.1fx %s" % (target, "ok" if ratio <= target else "MISSED")
        print("%-52s %6.1f ms %6.1f ms %6.2fx %6.2fx  %s" % (what, b, l, ratio, best, verdict))

if __name__ == "__main__":
    main()
