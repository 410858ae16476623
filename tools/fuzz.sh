#!/usr/bin/env bash
# Fuzzing campaigns.
#
#   tools/fuzz.sh [MINUTES [SEED]]   the script-level fuzzer for MINUTES (default 60) against
#                                    the ASan+UBSan build (build-asan), findings in fuzz-findings/
#   tools/fuzz.sh targets [MINUTES]  every byte-level libFuzzer target for MINUTES each (default
#                                    10), FUZZ_JOBS at a time, built in build-fuzz with clang
#   tools/fuzz.sh ci                 what CI runs: the first 500 programs of seed 1 (at most
#                                    300 s), then each byte-level target, two at a time: 60 s
#                                    for the first four, 30 s for the others (CI's time is short)
#
# FUZZ_JOBS sets how many programs or targets run at once (default: the number of cores, at
# most 4). A crash fails the run (exit status 1); hangs are reported and saved, and do not.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores < 4 ? cores : 4))}
findings=${FUZZ_FINDINGS:-$root/fuzz-findings}
san_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

build_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON -DBRINDLE_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$cores" --target brindle
}

build_targets() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLE_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j "$cores"
}

targets() {
  find build-fuzz/tests/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort
}

# Runs one libFuzzer target for $2 seconds on its seed corpus (tests/fuzz/corpus/<name>),
# growing a working corpus under the findings folder; a crash leaves its input there.
run_target() {
  local exe=$1 seconds=$2 name
  name=$(basename "$exe")
  local work="$findings/$name"
  mkdir -p "$work/corpus"
  local seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  local dict=()
  [ -f "tests/fuzz/corpus/$name.dict" ] && dict=("-dict=tests/fuzz/corpus/$name.dict")
  local seed=()
  [ -n "${FUZZ_TARGET_SEED:-}" ] && seed=("-seed=$FUZZ_TARGET_SEED")
  if env "${san_env[@]}" "$exe" -max_total_time="$seconds" -max_len=65536 -timeout=10 "${seed[@]}" \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "${dict[@]}" \
      "$work/corpus" "${seeds[@]}" >"$work/log.txt" 2>&1; then
    echo "fuzz: $name: $(grep -E '^stat::number_of_executed_units' "$work/log.txt" | awk '{print $2}') runs in ${seconds} s, no crash"
  else
    echo "fuzz: $name CRASHED; input and log in $work/"
    tail -40 "$work/log.txt"
    return 1
  fi
}

# CI's seconds for a target.
ci_seconds() {
  case "$(basename "$1")" in
    fuzz_config | fuzz_image | fuzz_sql | fuzz_template) echo 60 ;;
    *) echo 30 ;;
  esac
}

# Runs every target for $1 seconds ("ci": ci_seconds), $2 at a time.
run_targets() {
  local seconds=$1 parallel=$2 failed=0 pids=() exe
  for exe in $(targets); do
    if [ "$seconds" = ci ]; then
      run_target "$exe" "$(ci_seconds "$exe")" &
    else
      run_target "$exe" "$seconds" &
    fi
    pids+=($!)
    if [ ${#pids[@]} -ge "$parallel" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  return $failed
}

script_fuzz() {
  local seconds=$1 seed=$2 minimise=$3
  mkdir -p "$findings"
  # A snapshot of the binary and its assets: a rebuild during a long run does not change it.
  local snapshot="$findings/binary"
  rm -rf "$snapshot"
  mkdir -p "$snapshot"
  cp build-asan/brindle "$snapshot/"
  cp -r build-asan/assets "$snapshot/"
  echo "fuzz: $(git rev-parse --short HEAD 2>/dev/null || echo '?'), seed $seed, $jobs at once, ${seconds} s"
  python3 tests/fuzz/fuzz.py --binary "$snapshot/brindle" --seconds "$seconds" --seed "$seed" \
    --jobs "$jobs" --findings "$findings/scripts" --minimise-seconds "$minimise" \
    --summary "$findings/scripts-summary.json" --programs "${FUZZ_PROGRAMS:-0}"
}

case "${1:-60}" in
  ci)
    build_asan
    build_targets
    failed=0
    # The first 500 programs of seed 1: the same programs on every machine, however fast.
    FUZZ_PROGRAMS=500 script_fuzz 300 1 60 || failed=1
    # A fixed seed, so that CI's minute of mutations is the same from run to run.
    FUZZ_TARGET_SEED=1 run_targets ci "$((cores < 2 ? 1 : 2))" || failed=1
    exit $failed
    ;;
  targets)
    build_targets
    run_targets "$(( ${2:-10} * 60 ))" "$jobs"
    ;;
  *)
    build_asan
    script_fuzz "$(( ${1:-60} * 60 ))" "${2:-$(date +%s)}" 300
    ;;
esac
