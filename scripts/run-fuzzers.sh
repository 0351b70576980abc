#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a bounded time each.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
SECONDS_EACH=$2
# The symbolizer of the clang that builds the targets (llvm-14), so that a
# crash is reported with function names.
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}"
found=0
for target in "$BUILD"/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    found=1
    name=$(basename "$target")
    work=$(mktemp -d)
    if [ -d "$ROOT/tests/fuzz/corpus/$name" ]; then
        cp -r "$ROOT/tests/fuzz/corpus/$name/." "$work/"
    fi
    echo "fuzzing $name for $SECONDS_EACH s"
    "$target" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$work"
    rm -rf "$work"
done
[ "$found" -eq 1 ] || { echo "no fuzz targets in $BUILD" >&2; exit 1; }
