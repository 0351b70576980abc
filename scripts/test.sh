#!/bin/sh
# Installs the dependencies, builds everything and runs every test.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup-deps.sh"
BUILD=${BUILD_DIR:-"$ROOT/build"}
cmake -S "$ROOT" -B "$BUILD" -G Ninja
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 300
