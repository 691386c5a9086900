#!/usr/bin/env python3
"""A numbered UDP flow, bounded in count and time, to count lost packets.

  udpflow.py send SRCS DSTS PORT RATE SIZE STOPFILE   prints the datagrams sent
  udpflow.py receive PORT STOPFILE READYFILE          prints the distinct ones received

The sender sends RATE datagrams a second of SIZE bytes (a sequence number
first) until STOPFILE exists (at most 150 s); SRCS and DSTS are lists of
addresses parted by commas, taken in turn (datagram n goes from the n-th
source to the n-th destination, each list starting again when used up). The
receiver makes READYFILE once it listens and counts the distinct sequence
numbers until STOPFILE exists and nothing came for 3 s (at most 180 s in all).
"""
import os
import socket
import struct
import sys
import time


def send(srcs, dsts, port, rate, size, stop):
    socks = []
    for src in srcs:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((src, 0))
        socks.append(s)
    pad = b"x" * max(0, size - 8)
    start = time.monotonic()
    n = 0
    sent = 0
    due = start
    while not os.path.exists(stop) and time.monotonic() - start < 150:
        try:
            socks[n % len(socks)].sendto(struct.pack("!Q", n) + pad, (dsts[n % len(dsts)], port))
            sent += 1
        except OSError:
            pass  # an earlier datagram's ICMP error: this one was not sent
        n += 1
        # At the rate, without a burst to catch up after a stall (the queues
        # on the way would overflow, not the apply lose them).
        due = max(due + 1 / rate, time.monotonic() - 0.02)
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    print(sent)


def receive(port, stop, ready):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:  # room for the datagrams of a stall of this process (as root)
        s.setsockopt(socket.SOL_SOCKET, 33, 8 << 20)  # SO_RCVBUFFORCE
    except OSError:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    s.bind(("0.0.0.0", port))
    s.settimeout(0.5)
    open(ready, "w").close()
    seen = set()
    start = last = time.monotonic()
    while time.monotonic() - start < 180:
        try:
            data = s.recv(65536)
        except socket.timeout:
            if os.path.exists(stop) and time.monotonic() - last > 3:
                break
            continue
        last = time.monotonic()
        if len(data) >= 8:
            seen.add(struct.unpack("!Q", data[:8])[0])
    print(len(seen))


if __name__ == "__main__":
    if len(sys.argv) == 8 and sys.argv[1] == "send":
        send(sys.argv[2].split(","), sys.argv[3].split(","), int(sys.argv[4]), float(sys.argv[5]),
             int(sys.argv[6]), sys.argv[7])
    elif len(sys.argv) == 5 and sys.argv[1] == "receive":
        receive(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)
