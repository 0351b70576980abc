#!/bin/sh
# Installs the dependencies, builds everything and runs every test.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
BUILD=${BUILD_DIR:-"$ROOT/build"}
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 300
