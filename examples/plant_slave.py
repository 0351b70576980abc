#!/usr/bin/python3
"""Modbus TCP slave for the example configuration (device "Meter", address 1).

  plant_slave.py [PORT]    listens on 127.0.0.1:PORT (default 1502; 0 picks a
                           free port)

Prints "READY <port>" once it serves; stops quietly on SIGTERM or SIGINT.
Its data changes every half second (addresses as the configuration counts
them, from 1; on the wire each is one less):
  discrete input 1   alarm, on for 5 s of every 20 s
  input register 1   counter, one more every second
  input registers 2-3  power in kW, 32-bit float, high word first
  input register 4   temperature in 0.1 degC, signed
  coil 1, holding register 1  written by clients, kept
"""
import asyncio
import logging
import math
import signal
import struct
import sys
import time

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusTcpServer
from pymodbus.transaction import ModbusSocketFramer

DISCRETE_INPUTS, INPUT_REGISTERS = 2, 4  # function codes naming the tables
SIZE = 16


def make_context():
    slave = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [False] * SIZE),
        co=ModbusSequentialDataBlock(0, [False] * SIZE),
        hr=ModbusSequentialDataBlock(0, [0] * SIZE),
        ir=ModbusSequentialDataBlock(0, [0] * SIZE),
        zero_mode=True)
    return ModbusServerContext(slaves=slave, single=True)


def float_words(value):
    high, low = struct.unpack(">HH", struct.pack(">f", value))
    return [high, low]


async def update(context):
    start = time.monotonic()
    while True:
        t = time.monotonic() - start
        power = 50.0 + 10.0 * math.sin(t / 10.0)
        temperature = round(215 + 30 * math.sin(t / 30.0))
        registers = [int(t) % 65536] + float_words(power) + [temperature & 0xFFFF]
        context[0].setValues(INPUT_REGISTERS, 0, registers)
        context[0].setValues(DISCRETE_INPUTS, 0, [t % 20 < 5])
        await asyncio.sleep(0.5)


async def serve(port):
    context = make_context()
    server = ModbusTcpServer(context, ModbusSocketFramer, address=("127.0.0.1", port))
    serving = asyncio.create_task(server.serve_forever())
    updating = asyncio.create_task(update(context))
    await server.serving
    print(f"READY {server.server.sockets[0].getsockname()[1]}", flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    await stop.wait()
    updating.cancel()
    await server.shutdown()
    serving.cancel()
    await asyncio.gather(serving, updating, return_exceptions=True)


def main():
    logging.disable(logging.CRITICAL)
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 1502
    asyncio.run(serve(port))


if __name__ == "__main__":
    main()
