#!/bin/sh
# Builds the Modbus round-trip benchmark (optimised) and runs it once.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-"$ROOT/build-bench"}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --target modbus_roundtrip
"$BUILD/bench/modbus_roundtrip"
