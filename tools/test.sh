#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing campaign, and the threaded tests under
# ThreadSanitizer. The optimised build (`tools/run.sh`, or `cmake -B build`) runs the same suite
# with `ctest --test-dir build`; CI leaves it out, because three full builds do not fit its time
# on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
# Line tables are enough for the sanitizers' and debuggers' stack traces, and cost a fraction of
# full debug information to compile and link.
lines=-g1

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=$lines" -DBRINDLE_SANITIZE=ON -DBRINDLE_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# A short fixed-seed fuzzing campaign on the sanitizer build: hostile script programs, then
# each byte-level target for a minute. A crash fails the run.
bash tools/fuzz.sh ci

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=$lines" -DBRINDLE_TSAN=ON -DBRINDLE_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target brindle_tests brindle
# Threaded tests carry "Thread" or "Terminate" in their names.
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "Terminate|Thread"
