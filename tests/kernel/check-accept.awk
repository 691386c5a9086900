# Reads the emulated machine's report of accept-job.sh and checks it: every
# command accepted except the reset's deletions of what is not there yet, and
# every qdisc, class and filter asked for listed back by the kernel, filters
# with each of their match keys, HTB and HFSC qdiscs with their default
# class, HTB classes with their rate and ceiling, HFSC classes with their
# curves, CBQ classes with their rate. Prints one table row per case, for
# the cases of 1 to 100 Gbit/s (named "...-1G" and the like) host 2's class
# as emitted and as the kernel lists it, and each fault
# as "FAULT case: ..."; exit status 1 on any fault. With -v needk=1 the
# report must hold the kernel check's lines too.
BEGIN { FS = "\t"; faults = 0 }

function fault(c, text) { print "FAULT " c ": " text; faults++ }

function num(s,   n, i, d) {
  if (s ~ /^0x/) {
    n = 0; s = tolower(substr(s, 3))
    for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return n
  }
  return s + 0
}
function or32(a, b,   r, bit) {
  r = 0
  for (bit = 2147483648; bit >= 1; bit /= 2) {
    if (a >= bit || b >= bit) r += bit
    if (a >= bit) a -= bit
    if (b >= bit) b -= bit
  }
  return r
}
function ipnum(s,   o) { split(s, o, "."); return ((o[1] * 256 + o[2]) * 256 + o[3]) * 256 + o[4] }
# A class or qdisc id as tc prints it: hex parts without leading zeros.
function id(s,   p, n) {
  n = split(s, p, ":")
  sub(/^0+/, "", p[1]); if (p[1] == "") p[1] = "0"
  if (n < 2 || p[2] == "") return p[1] ":"
  sub(/^0+/, "", p[2]); if (p[2] == "") p[2] = "0"
  return p[1] ":" p[2]
}
# A u32 handle or table id as "T:B:N" (hex, no leading zeros, 0 for an empty
# part); the table the kernel numbers itself for a priority (800: and up) is
# "root", as the commands leave it unnamed ("handle ::N").
function uh(s,   p, n, i, t, out) {
  n = split(tolower(s), p, ":")
  for (i = 1; i <= n; i++) { sub(/^0+/, "", p[i]); if (p[i] == "") p[i] = "0" }
  t = p[1]
  if (t == "0" || length(t) > 3 || (length(t) == 3 && t >= "800")) t = "root"
  out = t
  for (i = 2; i <= n; i++) out = out ":" p[i]
  return out
}
function sorted(list,   a, n, i, j, t, out) {
  n = split(list, a, "|")
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  out = ""
  for (i = 1; i <= n; i++) if (a[i] != "") out = out (out == "" ? "" : ",") a[i]
  return out
}
function addkey(off, v, m) {
  if (off in kval) { kval[off] = or32(kval[off], v); kmask[off] = or32(kmask[off], m) }
  else { kval[off] = v; kmask[off] = m }
}
function field(w, n, name,   i) { for (i = 1; i < n; i++) if (w[i] == name) return w[i + 1]; return "" }

# A rate in bits/s as the kernel keeps it (whole bytes per second): "6000000",
# "2000kbit", "6Mbit", "1Gbit", "100kbps".
function bits(s,   v, u, m) {
  v = s + 0; u = tolower(s); sub(/^[0-9.]+/, "", u)
  m = 1
  if (u == "kbit") m = 1000; else if (u == "mbit") m = 1000000; else if (u == "gbit") m = 1000000000
  else if (u == "bps") m = 8; else if (u == "kbps") m = 8000; else if (u == "mbps") m = 8000000
  else if (u == "kibit") m = 1024; else if (u == "mibit") m = 1048576
  return sprintf("%.0f", int(v * m / 8) * 8)
}
# A time in microseconds at tc's listing precision (0.1 ms from 1 ms up).
function usecs(s,   v, u) {
  v = s + 0; u = tolower(s); sub(/^[0-9.]+/, "", u)
  if (u ~ /^(s|sec|secs)$/) v *= 1000000; else if (u ~ /^(ms|msec|msecs)$/) v *= 1000
  if (v >= 1000) v = int(v / 100 + 0.5) * 100
  return sprintf("%.0f", v)
}
# The stored keys of a qdisc or class, from a command's words or a listing's
# (the same words): HTB and HFSC default classes, HTB rate and ceiling, HFSC
# curves ("sc" is "rt" and "ls" alike), CBQ classes' rate. Leaf queues: none.
function qkeys(w, n, kind,   d) {
  if (kind != "htb" && kind != "hfsc") return ""
  d = tolower(field(w, n, "default")); sub(/^0x/, "", d); sub(/^0+/, "", d)
  return d == "" ? "" : "|default " d
}
function ckeys(w, n, kind,   i, c, r, out, k) {
  if (kind == "htb") {
    r = field(w, n, "rate"); c = field(w, n, "ceil")
    return "|rate " bits(r) "|ceil " bits(c == "" ? r : c)
  }
  if (kind == "cbq") return "|rate " bits(field(w, n, "rate"))
  if (kind != "hfsc") return ""
  split("", curve)
  for (i = 1; i <= n; i++) {
    if (w[i] !~ /^(sc|rt|ls|ul)$/) continue
    if (w[i + 1] == "rate") k = "m1 0 d 0 m2 " bits(w[i + 2])
    else if (w[i + 1] == "m1" && w[i + 3] == "d" && w[i + 5] == "m2")
      k = "m1 " bits(w[i + 2]) " d " usecs(w[i + 4]) " m2 " bits(w[i + 6])
    else continue
    # A curve of zeros is one the class does not have.
    if (k == "m1 0 d 0 m2 0") continue
    if (w[i] == "sc") { curve["rt"] = k; curve["ls"] = k } else curve[w[i]] = k
  }
  out = ""
  if ("rt" in curve) out = out "|rt " curve["rt"]
  if ("ls" in curve) out = out "|ls " curve["ls"]
  if ("ul" in curve) out = out "|ul " curve["ul"]
  return out
}

# The signature of what a command asks for, "" when it adds nothing.
function wanted(cmd,   w, n, i, dev, keys, len, ip, sh, off) {
  n = split(cmd, w, " ")
  dev = field(w, n, "dev")
  if (w[1] == "qdisc" && w[2] == "add") {
    if (w[n] == "ingress" || w[n] == "clsact") return "Q|" dev "|" w[n]
    for (i = 1; i <= n; i++) if (w[i] ~ /^(hfsc|htb|sfq|cbq|prio|pfifo|bfifo)$/) break
    return "Q|" dev "|" w[i] "|" id(field(w, n, "handle")) "|" (field(w, n, "parent") == "" ? "root" : id(field(w, n, "parent"))) qkeys(w, n, w[i])
  }
  if (w[1] == "class" && w[2] == "add") {
    for (i = 1; i <= n; i++) if (w[i] ~ /^(hfsc|htb|cbq)$/) break
    return "C|" dev "|" w[i] "|" id(field(w, n, "classid")) "|" id(field(w, n, "parent")) ckeys(w, n, w[i])
  }
  if (w[1] == "filter" && w[2] == "add") {
    split("", kval); split("", kmask); keys = ""
    # Filters of an ingress qdisc or of a clsact hook are listed by hook.
    par = field(w, n, "parent")
    if (w[5] == "ingress" || w[5] == "egress") { dev = dev "/" w[5]; par = "" }
    if (par == "ffff:") { dev = dev "/ingress"; par = "" }
    # The hashed layout: tables ("handle T: ... divisor N"), filters with
    # explicit handles in a table's bucket ("handle T:B:N ... ht T:B:"),
    # links to tables, with a hash key where the table has buckets.
    if (field(w, n, "divisor") != "")
      return "T|" dev "|" id(par) "|" field(w, n, "prio") "|" uh(field(w, n, "handle")) "|divisor " field(w, n, "divisor")
    hd = field(w, n, "handle")
    if (hd != "") {
      ht = field(w, n, "ht"); if (ht == "") ht = hd
      split(uh(ht), p, ":"); hd = "|fh " uh(hd) "|ht " p[1] ":" (p[2] == "" ? "0" : p[2])
    }
    for (i = 1; i < n; i++) {
      if (w[i] == "link") { keys = keys "|link " uh(w[i + 1]); continue }
      if (w[i] == "hashkey" && w[i + 1] == "mask" && w[i + 3] == "at") {
        keys = keys "|" sprintf("hash mask %08x at %d", num(w[i + 2]), w[i + 4]); continue
      }
      if (w[i] == "mirred" && w[i + 3] == "dev") { keys = keys "|mirred " w[i + 4]; continue }
      if (w[i] != "match") continue
      if (w[i + 1] == "u32") { addkey(w[i + 4] == "at" ? w[i + 5] + 0 : 0, num(w[i + 2]), num(w[i + 3])); continue }
      if (w[i + 1] == "mark") { keys = keys "|" sprintf("mark 0x%04x 0x%04x", num(w[i + 2]), num(w[i + 3])); continue }
      if (w[i + 2] == "src" || w[i + 2] == "dst") {
        len = 32; ip = w[i + 3]
        if (ip ~ /\//) { len = substr(ip, index(ip, "/") + 1) + 0; ip = substr(ip, 1, index(ip, "/") - 1) }
        sh = 2 ^ (32 - len)
        addkey(w[i + 2] == "src" ? 12 : 16, int(ipnum(ip) / sh) * sh, 4294967296 - sh)
      } else if (w[i + 2] == "protocol") addkey(8, num(w[i + 3]) * 65536, num(w[i + 4]) * 65536)
      else if (w[i + 2] == "sport") addkey(20, num(w[i + 3]) * 65536, num(w[i + 4]) * 65536)
      else if (w[i + 2] == "dport") addkey(20, num(w[i + 3]), num(w[i + 4]))
      else return "?unknown match " w[i + 2]
    }
    for (off in kval) keys = keys "|" sprintf("match %08x/%08x at %d", kval[off], kmask[off], off)
    fl = field(w, n, "flowid")
    return "F|" dev "|" id(par) "|" field(w, n, "prio") "|" (fl == "" ? "-" : id(fl)) hd "|" sorted(keys)
  }
  return ""
}

# A listed filter counts with and without its handle: the commands of the
# flat layout leave the handles to the kernel.
function flush_filter() {
  if (fsig != "") { have[fcase, fsig "|" sorted(fkeys)]++; have[fcase, fsig fh "|" sorted(fkeys)]++ }
  fsig = ""
}

$1 == "R" {
  c = $2
  if (!(c in total)) order[++ncases] = c
  total[c]++
  if ($3 == 0) accepted[c]++
  else if ($5 ~ /^qdisc del /) deleted[c]++
  else { refused[c]++; fault(c, "refused (" $3 "): " $5 " -- " $4) }
  # The rate cases: host 2's class as emitted, from its kind on.
  if (c ~ /imq0-[0-9A-Za-z_]+$/ && $5 ~ /^class add .* classid (10:2|1:1) /) {
    e = $5; sub(/^.* classid (10:2|1:1) /, "", e); emitted[c] = e
  }
  s = wanted($5)
  if (s ~ /^\?/) fault(c, substr(s, 2) ": " $5)
  else if (s != "" && $3 == 0) { want[c, s]++; cmd[c, s] = $5 }
  next
}
$1 == "Q" || $1 == "C" {
  flush_filter()
  n = split($4, w, " ")
  if ($1 == "Q" && (w[2] == "ingress" || w[2] == "clsact")) have[$2, "Q|" $3 "|" w[2]]++
  else if ($1 == "Q") have[$2, "Q|" $3 "|" w[2] "|" id(w[3]) "|" (w[4] == "root" ? "root" : id(w[5])) qkeys(w, n, w[2])]++
  else if (w[4] == "parent") have[$2, "C|" $3 "|" w[2] "|" id(w[3]) "|" id(w[5]) ckeys(w, n, w[2])]++
  # HTB names a class under its qdisc "root"; the command named the qdisc.
  else if (w[4] == "root") have[$2, "C|" $3 "|" w[2] "|" id(w[3]) "|" id(substr(w[3], 1, index(w[3], ":"))) ckeys(w, n, w[2])]++
  if ($1 == "C" && (w[3] == "10:2" || w[3] == "1:1") && $2 in emitted) listed[$2] = $4
  next
}
$1 == "F" {
  # tc indents some listing lines with a tab: the line is all after the tag.
  $4 = substr($0, length($1 "\t" $2 "\t" $3 "\t") + 1)
  if ($4 ~ /^filter /) {
    flush_filter()
    n = split($4, w, " ")
    par = $3 ~ /\/(ingress|egress)$/ ? "" : field(w, n, "parent")  # a hook, as asked for
    if ($4 ~ / ht divisor [0-9]+ *$/) { have[$2, "T|" $3 "|" id(par) "|" field(w, n, "pref") "|" uh(field(w, n, "fh")) "|divisor " field(w, n, "divisor")]++; next }
    fl = field(w, n, "flowid"); if (fl == "") fl = field(w, n, "*flowid")
    lk = field(w, n, "link")
    if (fl == "" && lk == "") next
    fkeys = lk == "" ? "" : "|link " uh(lk)
    fh = "|fh " uh(field(w, n, "fh")) "|ht " uh(field(w, n, "ht")) ":" tolower(field(w, n, "bkt"))
    # A filter with actions only (a redirection) names no class.
    if (fl == "" || fl == "not_in_hw" || fl == "in_hw") fl = "-"
    else fl = id(fl)
    fcase = $2
    fsig = "F|" $3 "|" id(par) "|" field(w, n, "pref") "|" fl
  } else if (fsig != "") {
    line = $4; sub(/^[ \t]+/, "", line); sub(/ *\(success [0-9]+\) *$/, "", line); sub(/ +$/, "", line)
    if (line ~ /^(match|mark|hash mask) /) fkeys = fkeys "|" line
    if (line ~ /^action order [0-9]+: mirred \(Egress Redirect to device [^)]*\)/) {
      sub(/^.*to device /, "", line); sub(/\).*$/, "", line)
      fkeys = fkeys "|mirred " line
    }
  }
  next
}
# A full kernel has every feature but CBQ, which current kernels dropped.
# The emulated machine carries no iptables, so CLASSIFY cannot be proved there.
$1 == "K" {
  kcheck++
  print "kernel check: " $2
  if ($2 ~ / missing / && $2 !~ /^(CBQ|iptables CLASSIFY) /) fault("kernel check", $2)
  next
}
$1 == "S" { print "skipped " $2 ": " $3; next }
$1 == "END" { flush_filter() }

END {
  flush_filter()
  for (k in want) {
    split(k, p, SUBSEP)
    if (have[k] < want[k]) {
      missing[p[1]] += want[k] - have[k]
      fault(p[1], "not listed back as asked: " cmd[k] "  (wanted " p[2] ")")
    }
  }
  printf "%-12s %-4s %-6s %8s %8s %9s %8s %8s\n", "program", "dir", "IMQ", "commands", "accepted", "deletions", "refused", "missing"
  for (i = 1; i <= ncases; i++) {
    c = order[i]; split(c, p, ".")
    printf "%-12s %-4s %-6s %8d %8d %9d %8d %8d\n", p[1], p[2], substr(p[3], 4), total[c], accepted[c], deleted[c], refused[c], missing[c]
  }
  for (i = 1; i <= ncases; i++) {
    c = order[i]
    if (!(c in emitted)) continue
    print "rate case " c ": emitted: " emitted[c]
    print "rate case " c ": listed:  " listed[c]
  }
  if (needk && !kcheck) { print "FAULT: no kernel check report"; faults++ }
  if (ncases == 0) { print "FAULT: no commands reported"; faults++ }
  exit faults > 0
}
