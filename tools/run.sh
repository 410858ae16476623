#!/usr/bin/env bash
# Sets up, builds and runs the shipped project (assets/project), or with a name the example
# project of that name from examples/ (bash tools/run.sh showcase).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target brindle
if [ $# -eq 0 ]; then
  exec ./build/brindle
fi
example="examples/$1"
[ -d "$example/assets" ] || { echo "No example named $1 in examples/" >&2; exit 2; }
# The program finds its project beside itself: a folder with the binary, the shipped assets
# and the example's project over them.
run="build/run-$1"
rm -rf "$run"
mkdir -p "$run"
cp -r build/assets "$run/assets"
rm -rf "$run/assets/project"
cp -r "$example/assets/." "$run/assets/"
ln -f build/brindle "$run/brindle" 2>/dev/null || cp build/brindle "$run/brindle"
cd "$run"
exec ./brindle
