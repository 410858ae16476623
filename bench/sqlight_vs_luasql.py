#!/usr/bin/env python3
"""Lib.SQLight beside LuaSQL (Debian's lua-sql-sqlite3) on Lua 5.4, in one run.

Installs LuaSQL's sqlite3 driver when it is missing (apt-get, through sudo when not root), runs
the SQLight benchmarks of brindle_bench (bench/SQLightBench.cpp: both sides in the same
process, on the same Lua 5.4 library and the same libsqlite3) and prints the ratios.

    python3 bench/sqlight_vs_luasql.py build/brindle_bench [repetitions]
"""

import json
import os
import shutil
import subprocess
import sys

PACKAGES = ["lua-sql-sqlite3"]

# (Brindle benchmark, LuaSQL benchmark, what, target ratio or None)
PAIRS = [
    ("SQLight_Insert_Brindle", "SQLight_Insert_LuaSQL",
     "insert 100,000 rows in one transaction", 1.0),
    ("SQLight_Read_Brindle", "SQLight_Read_LuaSQL",
     "read them by column name (LuaSQL refills one table)", 1.5),
    ("SQLight_Read_Brindle", "SQLight_Read_LuaSQLFreshRows",
     "read them by column name (LuaSQL: a table per row)", 1.5),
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
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    ensure_packages()
    out = subprocess.run(
        [bench, "--benchmark_filter=^SQLight_", "--benchmark_format=json",
         "--benchmark_repetitions=%d" % repetitions, "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("%s: %s" % (b["name"], b.get("error_message")))
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"]  # milliseconds
    print("%-55s %10s %10s %7s %7s" % ("", "Brindle", "LuaSQL", "ratio", "target"))
    for brindle, luasql, what, target in PAIRS:
        b, l = medians[brindle], medians[luasql]
        ratio = b / l
        verdict = "" if target is None else ("%.1fx %s" % (target, "ok" if ratio <= target else "MISSED"))
        print("%-55s %7.1f ms %7.1f ms %6.2fx  %s" % (what, b, l, ratio, verdict))


if __name__ == "__main__":
    main()
