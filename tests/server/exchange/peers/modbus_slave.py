#!/usr/bin/python3
"""Modbus slave for the port tests, built on pymodbus.

  modbus_slave.py tcp             listens on 127.0.0.1, a free port
  modbus_slave.py rtu|ascii PATH  serves the serial device PATH

Prints "READY <port>" (TCP) or "READY" on stdout once it serves, then runs
until it is terminated. The data it starts with (addresses 0..199) is
mirrored by peer_fixture.h:
  holding register i = 0x1000 + i, input register i = 0x2000 + i,
  coil i = (i % 3 == 0), discrete input i = (i % 2 == 0).
"""
import asyncio
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import (ModbusAsciiFramer, ModbusRtuFramer,
                                  ModbusSocketFramer)

COUNT = 200


def make_context():
    slave = ModbusSlaveContext(
        hr=ModbusSequentialDataBlock(0, [0x1000 + i for i in range(COUNT)]),
        ir=ModbusSequentialDataBlock(0, [0x2000 + i for i in range(COUNT)]),
        co=ModbusSequentialDataBlock(0, [i % 3 == 0 for i in range(COUNT)]),
        di=ModbusSequentialDataBlock(0, [i % 2 == 0 for i in range(COUNT)]),
        zero_mode=True)
    return ModbusServerContext(slaves=slave, single=True)


async def serve_tcp():
    server = ModbusTcpServer(make_context(), ModbusSocketFramer,
                             address=("127.0.0.1", 0))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print(f"READY {port}", flush=True)
    await task


async def serve_serial(framer, path):
    server = ModbusSerialServer(make_context(), framer, port=path,
                                baudrate=9600)
    await server.start()
    if server.transport is None:
        sys.exit(f"cannot open {path}")
    print("READY", flush=True)
    await server.serve_forever()


def main():
    logging.disable(logging.CRITICAL)
    mode = sys.argv[1]
    if mode == "tcp":
        asyncio.run(serve_tcp())
    else:
        framer = {"rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer}[mode]
        asyncio.run(serve_serial(framer, sys.argv[2]))


if __name__ == "__main__":
    main()
