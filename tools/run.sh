#!/usr/bin/env bash
# Sets up, builds and runs the shipped project.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target brindle
exec ./build/brindle
