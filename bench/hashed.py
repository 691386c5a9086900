#!/usr/bin/env python3
"""Classification cost of the flat and the hashed filter layouts (see hashed.sh).

  hashed.py walk COMMANDS DEV ADDRESS...   filters a packet to each address passes
  hashed.py time FLAT HASHED RUNS PACKETS ADDRESS...
                                           in a fresh network namespace: per-packet
                                           time through each layout's tree and through
                                           a device with no qdisc, paired runs

The walk follows the kernel's u32 order over the commands themselves: the
priorities in order, each list in handle order, a link into its table's bucket
and back to the list when the bucket holds no match. The packet is a TCP
packet from an outside address to the host, port 40000 (no group's port).

The timing writes PACKETS 64-byte frames through a packet socket on an ifb
device (the frames pass its root qdisc and the device drops them), on one
without qdisc and on one with each layout's tree of DEVIN (every class fast
enough never to hold a packet back), in that order, RUNS times; each figure is the median, and a layout's extra cost per packet is its
median less the no-qdisc median of the same run.
"""
import os
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "kernel"))
import classify  # noqa: E402  (frame building and the synthetic HTB tree)

SRC, PROTO, PORT = "198.51.100.77", 6, 40000


def selectors(words):
    """(kind, value, mask) of a filter's selectors; hashing of a link."""
    sel, link, hashat, flow = [], None, None, None
    i = 0
    while i < len(words):
        w = words[i]
        if w == "match" and words[i + 1] == "ip" and words[i + 2] in ("src", "dst"):
            net = words[i + 3]
            addr, _, bits = net.partition("/")
            bits = int(bits) if bits else 32
            mask = (0xFFFFFFFF << (32 - bits)) & 0xFFFFFFFF if bits else 0
            sel.append((words[i + 2], int.from_bytes(socket.inet_aton(addr), "big") & mask, mask))
            i += 4
        elif w == "match" and words[i + 1] == "ip":
            sel.append((words[i + 2], int(words[i + 3], 0), int(words[i + 4], 0)))
            i += 5
        elif w == "match" and words[i + 1] == "mark":
            sel.append(("mark", int(words[i + 2], 0), int(words[i + 3], 0)))
            i += 4
        elif w == "match" and words[i + 1] == "u32":
            i += 4
        elif w == "link":
            link = words[i + 1].rstrip(":")
            i += 2
        elif w == "hashkey":
            hashat = int(words[i + 4])
            i += 5
        elif w == "flowid":
            flow = words[i + 1]
            i += 2
        else:
            i += 1
    return sel, link, hashat, flow


def matches(sel, pkt):
    return all((pkt[k] & m) == (v & m) for k, v, m in sel)


def load(path, dev):
    """prio -> root list, and table -> bucket -> sorted knodes."""
    prios, tables = {}, {}
    for w in classify.filters(path):
        if w[3] != dev:
            continue
        prio = int(w[w.index("prio") + 1])
        handle = w[w.index("handle") + 1] if "handle" in w else None
        body = w[w.index("u32") + 1:]
        if "divisor" in body:
            continue
        if "ht" in body:
            t, b = body[body.index("ht") + 1].split(":")[:2]
            node = int(handle.split(":")[2], 16)
            tables.setdefault(t, {}).setdefault(int(b or "0", 16), []).append((node, selectors(body)))
        else:
            prios.setdefault(prio, []).append(selectors(body))
    for t in tables.values():
        for b in t:
            t[b].sort(key=lambda n: n[0])
            t[b] = [s for _, s in t[b]]
    return prios, tables


def walk(prios, tables, pkt):
    count = 0

    def through(knodes):
        nonlocal count
        for sel, link, hashat, flow in knodes:
            count += 1
            if not matches(sel, pkt):
                continue
            if link is not None:
                bucket = (pkt["dst" if hashat == 16 else "src"] & 0xFF) if hashat else 0
                got = through(tables.get(link, {}).get(bucket, []))
                if got:
                    return got
                continue
            return flow
        return None

    for prio in sorted(prios):
        got = through(prios[prio])
        if got:
            return count, got
    return count, "none"


def packet(dst):
    return {"src": int.from_bytes(socket.inet_aton(SRC), "big"), "dst": int.from_bytes(socket.inet_aton(dst), "big"),
            "protocol": PROTO, "sport": PORT, "dport": PORT, "mark": 0}


def cmd_walk(path, dev, addresses):
    prios, tables = load(path, dev)
    print(" ".join("%d" % walk(prios, tables, packet(a))[0] for a in addresses))


def build(dev, path):
    """The device with the command list's filters under an HTB root whose
    classes never hold a packet back."""
    subprocess.run(["ip", "link", "add", dev, "type", "ifb"], check=True)
    subprocess.run(["ip", "link", "set", dev, "up"], check=True)
    if path is None:
        return
    fs = [w for w in classify.filters(path) if w[3] == "eth1"]
    parent = fs[0][5]
    flows = sorted({w[w.index("flowid") + 1] for w in fs if "flowid" in w})
    batch = "/tmp/bench-hashed-%d.batch" % os.getpid()
    with open(batch, "w") as f:
        f.write("qdisc add dev %s root handle %s htb\n" % (dev, parent))
        for flow in flows:
            f.write("class add dev %s parent %s classid %s htb rate 10gbit ceil 10gbit burst 1m cburst 1m\n"
                    % (dev, parent, flow))
        for w in fs:
            w = list(w)
            w[3] = dev
            f.write(" ".join(w) + "\n")
    r = subprocess.run(["tc", "-batch", batch], capture_output=True, text=True)
    os.unlink(batch)
    if r.returncode:
        sys.exit("tc refused the tree: " + r.stderr[:500])


def send(sock, dev, frame, n):
    start = time.perf_counter()
    for _ in range(n):
        sock.sendto(frame, (dev, 0))
    return (time.perf_counter() - start) / n * 1e6


def cmd_time(flat, hashed, runs, n, addresses):
    with open("/proc/sys/net/ipv6/conf/default/disable_ipv6", "w") as f:
        f.write("1")
    build("bnone", None)
    build("bflat", flat)
    build("bhash", hashed)
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    for a in addresses:
        frame = classify.frame(SRC, a, PROTO, PORT, PORT).ljust(64, b"\0")
        t = {"bnone": [], "bflat": [], "bhash": []}
        for dev in t:  # warm up
            send(sock, dev, frame, n // 10 + 1)
        for _ in range(runs):
            for dev in t:
                t[dev].append(send(sock, dev, frame, n))
        base = statistics.median(t["bnone"])
        print("%s %.2f %.2f %.2f" % (a, base, statistics.median(t["bflat"]) - base,
                                      statistics.median(t["bhash"]) - base))


def main():
    a = sys.argv
    if len(a) >= 5 and a[1] == "walk":
        cmd_walk(a[2], a[3], a[4:])
    elif len(a) >= 7 and a[1] == "time":
        cmd_time(a[2], a[3], int(a[4]), int(a[5]), a[6:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
