#!/usr/bin/python3
"""Modbus TCP slave that records what it is asked, for the server's
end-to-end tests.

  recording_slave.py LOGFILE [WRITE_DELAY_MS [READ_DELAY_MS]]

Listens on 127.0.0.1, a free port, prints "READY <port>" once it serves and
runs until it is terminated. Every request is appended to LOGFILE as one line:
  R <function> <address> <count>      a read (functions 1 to 4)
  W <function> <address> <value>...   a write (functions 5, 6, 15, 16)
Addresses count from 0. Its data (addresses 0..199): holding register i =
0x1000 + i, input register i = 0x2000 + i, coil i = (i % 3 == 0), discrete
input i = (i % 2 == 0). Input register 200 is a counter that changes on its
own: each read that covers it answers one more than the one before (from 1).
With WRITE_DELAY_MS, every write is answered that long after it arrived, and
nothing else is served meanwhile: a device busy with each write. READ_DELAY_MS
does the same for every read.
"""
import asyncio
import logging
import sys
import time

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusTcpServer
from pymodbus.transaction import ModbusSocketFramer

COUNT = 200
COUNTER = COUNT


class RecordingContext(ModbusSlaveContext):
    """Writes each read and write the slave serves to the log."""

    def __init__(self, log, write_delay, read_delay, **blocks):
        super().__init__(zero_mode=True, **blocks)
        self.log = log
        self.write_delay = write_delay
        self.read_delay = read_delay

    def record(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    def getValues(self, fc_as_hex, address, count=1):
        # A write answers with the stored values: no read of its own.
        if fc_as_hex in (1, 2, 3, 4):
            self.record(f"R {fc_as_hex} {address} {count}")
            time.sleep(self.read_delay)
        if fc_as_hex == 4 and address <= COUNTER < address + count:
            self.count_up()
        return super().getValues(fc_as_hex, address, count)

    def count_up(self):
        counted = super().getValues(4, COUNTER)[0]
        super().setValues(4, COUNTER, [(counted + 1) & 0xFFFF])

    def setValues(self, fc_as_hex, address, values):
        shown = " ".join(str(int(v)) for v in values)
        self.record(f"W {fc_as_hex} {address} {shown}")
        super().setValues(fc_as_hex, address, values)
        time.sleep(self.write_delay)


async def serve(log, write_delay, read_delay):
    slave = RecordingContext(
        log, write_delay, read_delay,
        hr=ModbusSequentialDataBlock(0, [0x1000 + i for i in range(COUNT)]),
        ir=ModbusSequentialDataBlock(0, [0x2000 + i for i in range(COUNT)] + [0]),
        co=ModbusSequentialDataBlock(0, [i % 3 == 0 for i in range(COUNT)]),
        di=ModbusSequentialDataBlock(0, [i % 2 == 0 for i in range(COUNT)]))
    server = ModbusTcpServer(ModbusServerContext(slaves=slave, single=True),
                             ModbusSocketFramer, address=("127.0.0.1", 0))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print(f"READY {server.server.sockets[0].getsockname()[1]}", flush=True)
    await task


def main():
    logging.disable(logging.CRITICAL)
    write_delay = int(sys.argv[2]) / 1000 if len(sys.argv) > 2 else 0
    read_delay = int(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0
    with open(sys.argv[1], "a", encoding="ascii") as log:
        asyncio.run(serve(log, write_delay, read_delay))


if __name__ == "__main__":
    main()
