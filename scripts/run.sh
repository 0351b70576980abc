#!/bin/bash
# Installs the dependencies, builds everything and runs the example: a local
# Modbus TCP slave on loopback and the OPC UA server on examples/plant.csv
# (emulated devices "Boiler" and "Pump", device "Meter" polled from the slave).
# Ctrl-C stops both.
#
# OPCUA_PORT (default 4840) and MODBUS_PORT (default 1502) choose other ports.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
BUILD=${BUILD_DIR:-"$ROOT/build"}

OPCUA_PORT=${OPCUA_PORT:-4840}
MODBUS_PORT=${MODBUS_PORT:-1502}
CONFIG="$BUILD/examples/plant.cfg"
if [ "$OPCUA_PORT" != 4840 ] || [ "$MODBUS_PORT" != 1502 ]; then
    CONFIG="$BUILD/examples/plant-$OPCUA_PORT-$MODBUS_PORT.cfg"
    "$BUILD/tools/make_config" "$ROOT/examples/plant.csv" "$ROOT/examples/plant_options.ini" \
        "$CONFIG" --port "$OPCUA_PORT" --tcp-port "$MODBUS_PORT"
fi

SLAVE_PID=""
SERVER_PID=""
# Stops the server first (it ends its polling), then the slave. Ctrl-C also
# reaches both directly; they stop cleanly on SIGINT as on SIGTERM.
stop() {
    trap - INT TERM EXIT
    if [ -n "$SERVER_PID" ]; then kill -TERM "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" || true; fi
    if [ -n "$SLAVE_PID" ]; then kill -TERM "$SLAVE_PID" 2>/dev/null && wait "$SLAVE_PID" || true; fi
    if [ -n "$SERVER_PID" ]; then echo "Stopped the server and the Modbus slave."; fi
}
trap 'exit 0' INT TERM
trap stop EXIT

accepts() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Waits up to 10 s for a loopback TCP port to accept connections while the
# process $2 runs.
wait_for_port() {
    for _ in $(seq 100); do
        accepts "$1" && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

for port in "$MODBUS_PORT" "$OPCUA_PORT"; do
    if accepts "$port"; then
        echo "run.sh: port $port is already in use; choose others with OPCUA_PORT and MODBUS_PORT" >&2
        exit 1
    fi
done

/usr/bin/python3 "$ROOT/examples/plant_slave.py" "$MODBUS_PORT" >/dev/null &
SLAVE_PID=$!
if ! wait_for_port "$MODBUS_PORT" "$SLAVE_PID"; then
    echo "run.sh: the Modbus slave did not start on port $MODBUS_PORT" >&2
    exit 1
fi

"$BUILD/server/server" "$CONFIG" &
SERVER_PID=$!
if ! wait_for_port "$OPCUA_PORT" "$SERVER_PID"; then
    echo "run.sh: the server did not start on port $OPCUA_PORT" >&2
    exit 1
fi

cat <<EOF

OPC UA server running, endpoint: opc.tcp://localhost:$OPCUA_PORT
  anonymous access, no security; namespace "ZeltModbusServerNS"
  live values below Objects/Каналы/Plant: Boiler and Pump (emulated),
  Meter (polled from the Modbus TCP slave on 127.0.0.1:$MODBUS_PORT)
  log: $HOME/Documents/QRX ZELT/OPC UA/Log/OPCUAserver.log
Press Ctrl-C to stop.

EOF
wait "$SERVER_PID"
