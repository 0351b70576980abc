#!/usr/bin/python3
"""Scripted slave for faults that simulators do not produce.

  scripted_slave.py tcp ACTION...         listens on 127.0.0.1, a free port
  scripted_slave.py serial PATH ACTION...  serves the serial device PATH

Prints "READY <port>" (TCP) or "READY" once it serves. For every request it
receives it prints "REQ <hex>" and carries out the next action:
  reply:HEX            send these bytes
  split:HEX,HEX,...:MS send the parts with MS milliseconds between them
  silent               send nothing
  close                close the connection (TCP)
When the actions are used up it keeps reading and answers nothing. A TCP
slave accepts one connection after another, the actions running on across
them.
"""
import os
import select
import socket
import sys
import termios
import time
import tty

# A serial request is complete after this much silence on the line.
SERIAL_GAP_S = 0.03


def parse(action):
    kind, _, rest = action.partition(":")
    if kind == "reply":
        return ("split", [bytes.fromhex(rest)], 0)
    if kind == "split":
        parts, _, ms = rest.rpartition(":")
        return ("split", [bytes.fromhex(p) for p in parts.split(",")], int(ms))
    if kind in ("silent", "close"):
        return (kind, None, 0)
    sys.exit(f"unknown action {action}")


class Line:
    """A connected socket or an open serial device."""

    def __init__(self, fd, sock=None):
        self.fd = fd
        self.sock = sock

    def read_request(self):
        if self.sock is not None:
            data = self.sock.recv(4096)
            return data or None
        data = b""
        select.select([self.fd], [], [])
        while True:
            data += os.read(self.fd, 4096)
            if not select.select([self.fd], [], [], SERIAL_GAP_S)[0]:
                return data

    def send(self, data):
        if self.sock is not None:
            self.sock.sendall(data)
        else:
            os.write(self.fd, data)

    def close(self):
        if self.sock is not None:
            self.sock.close()


def serve(line, actions):
    """Serves one line; False when it was closed (by the peer or an action)."""
    while True:
        request = line.read_request()
        if request is None:
            return False
        print(f"REQ {request.hex()}", flush=True)
        if not actions:
            continue
        kind, parts, ms = actions.pop(0)
        if kind == "close":
            line.close()
            return False
        if kind == "split":
            for i, part in enumerate(parts):
                if i:
                    time.sleep(ms / 1000)
                line.send(part)


def main():
    mode = sys.argv[1]
    if mode == "tcp":
        actions = [parse(a) for a in sys.argv[2:]]
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        print(f"READY {listener.getsockname()[1]}", flush=True)
        while True:
            sock, _ = listener.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            try:
                serve(Line(sock.fileno(), sock), actions)
            except ConnectionError:
                pass
            sock.close()
    else:
        actions = [parse(a) for a in sys.argv[3:]]
        fd = os.open(sys.argv[2], os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd, termios.TCSANOW)
        print("READY", flush=True)
        serve(Line(fd), actions)


if __name__ == "__main__":
    main()
