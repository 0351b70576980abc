#!/bin/sh
# Installs the dependencies and builds everything into BUILD_DIR (default build/).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup-deps.sh"
BUILD=${BUILD_DIR:-"$ROOT/build"}
cmake -S "$ROOT" -B "$BUILD" -G Ninja
cmake --build "$BUILD"
