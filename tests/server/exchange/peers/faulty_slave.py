#!/usr/bin/python3
"""Modbus slave that misbehaves on every Nth request and answers the others.

  faulty_slave.py tcp FAULT N          listens on 127.0.0.1, a free port
  faulty_slave.py rtu PATH FAULT N     serves the serial device PATH

It answers reads of holding and input registers with register i = 0x1000 + i
and echoes single register writes. FAULT, on requests N, 2N, ...:
  silent        no answer
  function      the answer with another function code
  unit          the answer with another unit identifier (slave address)
  transaction   the answer with another transaction identifier (TCP)
  crc           the answer with a wrong CRC (RTU)
  segments      the correct answer, one byte at a time
  echo          the echo of a single register write with another value
                (only single register writes count towards N)
Prints "READY <port>" (TCP) or "READY" once it serves, and "FAULT" after
each request it misbehaved on.
"""
import os
import socket
import struct
import sys
import termios
import time
import tty

SEGMENT_PAUSE_S = 0.002


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return struct.pack("<H", crc)


def answer_pdu(pdu):
    function = pdu[0]
    if function in (3, 4):
        start, count = struct.unpack(">HH", pdu[1:5])
        data = b"".join(struct.pack(">H", (0x1000 + start + i) & 0xFFFF) for i in range(count))
        return bytes([function, len(data)]) + data
    if function == 6:
        return pdu[:5]
    return bytes([function | 0x80, 1])


def spoil_pdu(pdu, fault):
    if fault == "function":
        return bytes([pdu[0] % 0x7F + 1]) + pdu[1:]
    if fault == "echo" and pdu[0] == 6:
        return pdu[:4] + bytes([pdu[4] ^ 0x01])
    return pdu


class FaultTurns:
    """Counts the requests the fault applies to; every Nth of them is faulty."""

    def __init__(self, fault, every):
        self.fault, self.every, self.count = fault, every, 0

    def next(self, pdu):
        if self.fault == "echo" and pdu[0] != 6:
            return False
        self.count += 1
        return self.count % self.every == 0


def read_exactly(read, count):
    data = b""
    while len(data) < count:
        part = read(count - len(data))
        if not part:
            return None
        data += part
    return data


def send(write, frame, fault):
    if fault == "segments":
        for i in range(len(frame)):
            write(frame[i:i + 1])
            time.sleep(SEGMENT_PAUSE_S)
    else:
        write(frame)


def serve_tcp(sock, fault, turns):
    while True:
        header = read_exactly(sock.recv, 7)
        if header is None:
            return
        tid, _, length, unit = struct.unpack(">HHHB", header)
        pdu = read_exactly(sock.recv, length - 1)
        if pdu is None:
            return
        faulty = turns.next(pdu)
        active = fault if faulty else None
        if active == "silent":
            print("FAULT", flush=True)
            continue
        answer = spoil_pdu(answer_pdu(pdu), active)
        if active == "unit":
            unit = (unit + 1) & 0xFF
        if active == "transaction":
            tid = (tid + 1) & 0xFFFF
        send(sock.sendall, struct.pack(">HHHB", tid, 0, len(answer) + 1, unit) + answer, active)
        if faulty:
            print("FAULT", flush=True)


def serve_rtu(fd, fault, turns):
    while True:
        # Reads and single writes: 8 bytes a request.
        request = read_exactly(lambda n: os.read(fd, n), 8)
        if request is None:
            return
        faulty = turns.next(request[1:])
        active = fault if faulty else None
        if active != "silent":
            unit = request[0] if active != "unit" else (request[0] + 1) & 0xFF
            body = bytes([unit]) + spoil_pdu(answer_pdu(request[1:6]), active)
            checksum = crc16(body)
            if active == "crc":
                checksum = bytes([checksum[0] ^ 0xFF, checksum[1]])
            send(lambda data: os.write(fd, data), body + checksum, active)
        if faulty:
            print("FAULT", flush=True)


def main():
    if sys.argv[1] == "tcp":
        fault, every = sys.argv[2], int(sys.argv[3])
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        print(f"READY {listener.getsockname()[1]}", flush=True)
        turns = FaultTurns(fault, every)
        while True:
            sock, _ = listener.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            try:
                serve_tcp(sock, fault, turns)
            except ConnectionError:
                pass
            sock.close()
    else:
        path, fault, every = sys.argv[2], sys.argv[3], int(sys.argv[4])
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd, termios.TCSANOW)
        print("READY", flush=True)
        serve_rtu(fd, fault, FaultTurns(fault, every))


if __name__ == "__main__":
    main()
