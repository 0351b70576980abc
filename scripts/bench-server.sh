#!/bin/sh
# Builds the server program and its benchmarks (optimised) and runs each once:
# start-up time and memory, Read throughput against a plain open62541 server,
# CPU with 10 000 monitored items.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-"$ROOT/build-bench"}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --target server server_startup server_reads server_subscriptions
for bench in server_startup server_reads server_subscriptions; do
    echo "== $bench"
    "$BUILD/bench/$bench"
done
