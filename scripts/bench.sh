#!/bin/sh
# Builds the benchmarks (optimised) and runs them once each. They print their
# figures and ratios against a reference measured in the same run.
#   bench.sh [modbus] [engine] [server] [writes] [configurator]   (default: all five)
# modbus: Modbus TCP round trips against libmodbus's client;
# engine: polling throughput of the exchange engine against a plain libmodbus loop;
# server: start-up time and memory, Read throughput against a plain open62541
#         server, CPU with 10 000 monitored items;
# writes: clients writing to a device of 0, 20 and 300 ms answers, every
#         100 ms and back to back: outcomes, writes the device did although
#         answered failed, and another client's read latency against the
#         same run without writers;
# configurator: opening, saving, memory, tag view selection and sort on
#         100 000 tags against the model's plain load and export;
#         the configurator's client monitoring 10 000 tags (CPU and
#         main-thread latency) and adding 1 000 tags live; a paste of a
#         tag and adding 1 000 and 10 000 tags in a 60 000-tag group.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-"$ROOT/build-bench"}
[ $# -gt 0 ] || set -- modbus engine server writes configurator

programs=""
for group in "$@"; do
    case "$group" in
        modbus) programs="$programs modbus_roundtrip" ;;
        engine) programs="$programs engine_throughput" ;;
        server) programs="$programs server_startup server_reads server_subscriptions" ;;
        writes) programs="$programs server_writes" ;;
        configurator) programs="$programs configurator_files configurator_edits configurator_monitoring" ;;
        *) echo "bench.sh: unknown benchmark '$group' (modbus, engine, server, writes or configurator)" >&2; exit 2 ;;
    esac
done

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
# shellcheck disable=SC2086
cmake --build "$BUILD" --target server $programs
for program in $programs; do
    echo "== $program"
    "$BUILD/bench/$program"
done
