#!/usr/bin/env python3
"""Classifies probe packets through a shaper's filters on the running kernel.

  classify.py probes FLAT_COMMANDS                 prints the probes for a command list
  classify.py run COMMANDS PROBES [--no-marks]     in a fresh network namespace (unshare -n):
                                                   prints "dev<TAB>probe<TAB>class" per probe
                                                   and device
  classify.py model FLAT_COMMANDS PROBES DEV [--no-marks]
                                                   the same lines for DEV, each probe's class
                                                   worked out from the commands' order

The commands are a shaper's tc commands, one a line, without the tool's path.
Only their filters are used: every root qdisc they name becomes an HTB root
with one class per flow id, so the tree's own disciplines (HFSC, CBQ) need not
be in the kernel; classification is the filters' alone. Each probe is one
IPv4 packet written on a device through a packet socket, so it passes that
device's root qdisc; the class whose packet counter moved is the probe's
class ("none": no filter took it). --no-marks leaves out every filter that
matches a firewall mark (for kernels whose u32 stores "match mark" without
its key), in both layouts alike.

A probe is "src dst proto sport dport mark": every address a filter names (each
side, and one address inside each network a filter names), an address no
filter names, each filter's own keys filled in (so each port, protocol and
mark filter is met by a packet made for it, and the same packets to the
addresses beside each single address), and every IP protocol the catch-all
filters name.
"""
import ipaddress
import os
import re
import socket
import struct
import subprocess
import sys

UNLISTED = "198.51.100.77"
SO_MARK = 36
OTHER_PORT = 40000
EXTRA_PROTOCOLS = [1, 2, 6, 9, 17, 47, 50, 51, 57, 88, 89, 115, 4, 41, 132]


def filters(path, no_marks=False):
    out = []
    with open(path) as f:
        for line in f:
            w = line.split()
            if len(w) < 4 or w[0] != "filter" or w[1] != "add":
                continue
            if no_marks and "mark" in w:
                continue
            out.append(w)
    return out


def keys(words):
    """The (field, value) pairs of a filter's selectors."""
    k = {}
    for i, w in enumerate(words):
        if w != "match" or i + 2 >= len(words):
            continue
        if words[i + 1] == "ip" and words[i + 2] in ("src", "dst") and i + 3 < len(words):
            k.setdefault(words[i + 2], words[i + 3])
        elif words[i + 1] == "ip" and words[i + 2] in ("protocol", "sport", "dport") and i + 3 < len(words):
            k.setdefault(words[i + 2], int(words[i + 3], 0))
        elif words[i + 1] == "mark":
            k.setdefault("mark", int(words[i + 2], 0))
    return k


def host_of(text):
    """An address inside the address or network text, or None."""
    try:
        net = ipaddress.ip_network(text, strict=False)
    except ValueError:
        return None
    if net.version != 4:
        return None
    return str(net.network_address + (1 if net.num_addresses > 2 else 0))


def probes(path):
    found = set()
    addresses = {UNLISTED}
    fs = filters(path)
    for w in fs:
        k = keys(w)
        for side in ("src", "dst"):
            if side in k and host_of(k[side]):
                addresses.add(host_of(k[side]))
    for a in sorted(addresses):
        other = UNLISTED if a != UNLISTED else "198.51.100.78"
        for proto in (6, 17, 1):
            found.add((other, a, proto, OTHER_PORT, OTHER_PORT, 0))
            found.add((a, other, proto, OTHER_PORT, OTHER_PORT, 0))
    for w in fs:
        k = keys(w)
        if not any(f in k for f in ("protocol", "sport", "dport", "mark")):
            continue
        src = host_of(k["src"]) if "src" in k and host_of(k["src"]) else UNLISTED
        dst = host_of(k["dst"]) if "dst" in k and host_of(k["dst"]) else "198.51.100.78"
        proto = k.get("protocol", 6)
        sport, dport, mark = k.get("sport", OTHER_PORT), k.get("dport", OTHER_PORT), k.get("mark", 0)
        found.add((src, dst, proto, sport, dport, mark))
        # The same packet under the other transport protocol, and unmarked.
        found.add((src, dst, 17 if proto == 6 else 6, sport, dport, mark))
        found.add((src, dst, proto, sport, dport, 0))
        # And to the addresses beside a single one (a prefix that merged a
        # range too widely takes one of them).
        for side in ("src", "dst"):
            if side in k and "/" not in k[side].replace("/32", "") and host_of(k[side]):
                for step in (-1, 1):
                    near = str(ipaddress.ip_address(host_of(k[side])) + step)
                    found.add((near, dst, proto, sport, dport, mark) if side == "src"
                              else (src, near, proto, sport, dport, mark))
    for proto in EXTRA_PROTOCOLS:
        found.add((UNLISTED, "198.51.100.78", proto, OTHER_PORT, OTHER_PORT, 0))
    for p in sorted(found, key=str):
        print(*p)


def checksum(data):
    s = 0
    for i in range(0, len(data), 2):
        s += (data[i] << 8) + (data[i + 1] if i + 1 < len(data) else 0)
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def frame(src, dst, proto, sport, dport):
    if proto == 6:
        payload = struct.pack("!HHIIBBHHH", sport, dport, 1, 0, 0x50, 0x02, 8192, 0, 0)
    else:  # UDP and every other protocol: the port words lead the payload
        payload = struct.pack("!HHHH", sport, dport, 8, 0)
    head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 1, 0, 64, proto, 0,
                       socket.inet_aton(src), socket.inet_aton(dst))
    head = head[:10] + struct.pack("!H", checksum(head)) + head[12:]
    return b"\x02\x00\x00\x00\x00\x02\x02\x00\x00\x00\x00\x01\x08\x00" + head + payload


def tc(*args, check=True):
    r = subprocess.run(["tc", *args], capture_output=True, text=True)
    if check and r.returncode != 0:
        sys.exit("tc %s: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


RTM_GETTCLASS, NLM_F_REQUEST, NLM_F_DUMP, NLMSG_DONE, NLMSG_ERROR = 42, 1, 0x300, 3, 2
TCA_STATS2, TCA_STATS_BASIC = 7, 1


def attributes(data):
    at = 0
    while at + 4 <= len(data):
        length, kind = struct.unpack_from("HH", data, at)
        if length < 4:
            break
        yield kind & 0x7FFF, data[at + 4:at + length]
        at += (length + 3) & ~3


class Counters:
    """Packet counters of a device's classes, read over rtnetlink (one tc
    process per probe would take most of the run)."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0)
        self.seq = 0

    def __call__(self, dev):
        self.seq += 1
        tcm = struct.pack("BxxxiIII", socket.AF_UNSPEC, socket.if_nametoindex(dev), 0, 0, 0)
        self.sock.send(struct.pack("IHHII", 16 + len(tcm), RTM_GETTCLASS, NLM_F_REQUEST | NLM_F_DUMP,
                                   self.seq, 0) + tcm)
        seen = {}
        while True:
            data = self.sock.recv(1 << 20)
            at = 0
            while at + 16 <= len(data):
                length, kind = struct.unpack_from("IH", data, at)
                if kind == NLMSG_DONE:
                    return seen
                if kind == NLMSG_ERROR:
                    sys.exit("class dump of %s failed" % dev)
                body = data[at + 16:at + length]
                handle = struct.unpack_from("I", body, 8)[0]
                for a, v in attributes(body[20:]):
                    if a == TCA_STATS2:
                        for b, w in attributes(v):
                            if b == TCA_STATS_BASIC:
                                seen["%x:%x" % (handle >> 16, handle & 0xFFFF)] = struct.unpack_from("QI", w)[1]
                at += (length + 3) & ~3


def run(cmds, probe_file, no_marks):
    fs = filters(cmds, no_marks)
    roots, flows = {}, {}
    for w in fs:
        dev, parent = w[w.index("dev") + 1], w[w.index("parent") + 1]
        roots.setdefault(dev, parent)
        if "flowid" in w:
            flows.setdefault(dev, set()).add(w[w.index("flowid") + 1])
    with open("/proc/sys/net/ipv6/conf/default/disable_ipv6", "w") as f:
        f.write("1")
    for dev in roots:
        # Any device with a queue will do: ifb or dummy, whichever the kernel has.
        if subprocess.run(["ip", "link", "add", dev, "type", "ifb"], capture_output=True).returncode:
            subprocess.run(["ip", "link", "add", dev, "type", "dummy"], check=True)
        subprocess.run(["ip", "link", "set", dev, "up"], check=True)
    batch = "/tmp/classify-%d.batch" % os.getpid()
    with open(batch, "w") as f:
        for dev, parent in roots.items():
            f.write("qdisc add dev %s root handle %s htb\n" % (dev, parent))
            for flow in sorted(flows.get(dev, ())):
                f.write("class add dev %s parent %s classid %s htb rate 100mbit\n" % (dev, parent, flow))
        for w in fs:
            f.write(" ".join(w) + "\n")
    r = subprocess.run(["tc", "-batch", batch], capture_output=True, text=True)
    os.unlink(batch)
    if r.returncode != 0:
        sys.exit("the filters were refused: " + r.stderr.strip()[:2000])
    with open(probe_file) as f:
        plist = [line.split() for line in f if line.strip()]
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    counters = Counters()
    for dev in sorted(roots):
        before = counters(dev)
        for p in plist:
            data = frame(p[0], p[1], int(p[2]), int(p[3]), int(p[4]))
            sock.setsockopt(socket.SOL_SOCKET, SO_MARK, int(p[5]))
            for attempt in range(3):
                sock.sendto(data, (dev, 0))
                after = counters(dev)
                moved = [c for c in after if after[c] != before.get(c, 0)]
                before = after
                if len(moved) <= 1:
                    break
            got = moved[0] if len(moved) == 1 else ("none" if not moved else "unclear")
            print("%s\t%s\t%s" % (dev, " ".join(p), got))


def model(cmds, probe_file, dev, no_marks):
    """Each probe's class as the flat commands' order gives it: the first filter
    of the device, by priority and then command order, whose selectors all
    match (what the kernel does while a priority's list keeps its order)."""
    ordered = []
    for n, w in enumerate(filters(cmds, no_marks)):
        if w[w.index("dev") + 1] != dev or "flowid" not in w:
            continue
        sel = []
        for i, word in enumerate(w):
            if word != "match":
                continue
            if w[i + 1] == "ip" and w[i + 2] in ("src", "dst"):
                sel.append((w[i + 2], ipaddress.ip_network(w[i + 3], strict=False)))
            elif w[i + 1] == "ip" and w[i + 2] in ("protocol", "sport", "dport"):
                m = int(w[i + 4], 0)
                sel.append((w[i + 2], int(w[i + 3], 0) & m, m))
            elif w[i + 1] == "mark":
                m = int(w[i + 3], 0)
                sel.append(("mark", int(w[i + 2], 0) & m, m))
            else:
                sys.exit("model: selector not known: " + " ".join(w))
        flow = w[w.index("flowid") + 1].split(":")
        ordered.append((int(w[w.index("prio") + 1]), n, sel, "%x:%x" % (int(flow[0], 16), int(flow[1], 16))))
    ordered.sort(key=lambda f: (f[0], f[1]))
    with open(probe_file) as f:
        for line in f:
            p = line.split()
            if not p:
                continue
            pkt = {"src": ipaddress.ip_address(p[0]), "dst": ipaddress.ip_address(p[1]), "protocol": int(p[2]),
                   "sport": int(p[3]), "dport": int(p[4]), "mark": int(p[5])}
            got = "none"
            for _, _, sel, flow in ordered:
                if all(pkt[k[0]] in k[1] if len(k) == 2 else pkt[k[0]] & k[2] == k[1] for k in sel):
                    got = flow
                    break
            print("%s\t%s\t%s" % (dev, " ".join(p), got))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "probes":
        probes(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3], "--no-marks" in sys.argv[4:])
    elif len(sys.argv) >= 5 and sys.argv[1] == "model":
        model(sys.argv[2], sys.argv[3], sys.argv[4], "--no-marks" in sys.argv[5:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
