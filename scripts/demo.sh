#!/bin/sh
# Builds the programs and runs the main job on the bundled sample packets.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWELD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec sh scripts/run-demo.sh build/bin
