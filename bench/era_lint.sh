#!/usr/bin/env bash
# Times tamrel-lint with its findings printed against tamrel-check on a
# 3 MB list made of real 1990s entries: the region segments given (CR LF
# or LF, e.g. a region's published weekly segments) are put one after
# another under a single Zone line, each copy's region and nets renumbered
# so no address repeats, until the list passes 3 MB; then it is stamped.
# What it keeps of them is what lint has to say about a list of that era:
# its modem flags (V32b, V42b), user flags written onto their U, and the
# odd fault.
# Usage: era_lint.sh BIN_DIR OUT_DIR SEGMENT...
set -euo pipefail
bin=$(cd "$1" && pwd) out=$(cd "$2" && pwd)
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${KEEP_LIST:-}
python3 - "$work/NODELIST.361" "$@" <<'PY'
import re, sys
target, sources = sys.argv[1], sys.argv[2:]
bodies = []
for path in sources:
    lines = open(path, "rb").read().split(b"\x1a")[0].replace(b"\r\n", b"\n").split(b"\n")
    # The header and the segment's own Zone line go; everything from its
    # first Region or Host line on is kept.
    start = next(i for i, l in enumerate(lines) if re.match(rb"(Region|Host),", l))
    bodies.append([l for l in lines[start:] if l.strip()])
out = [b";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 361 : 00000",
       b"Zone,6,ASIA,Somewhere,Zone_Coordinator,-Unpublished-,9600,CM"]
size, copy = 0, 0
while size < 3_000_000:
    body = bodies[copy % len(bodies)]
    hosts = {}
    for l in body:
        fields = l.split(b",")
        if fields[0] == b"Region":
            fields[1] = str(100 + copy).encode()
        elif fields[0] == b"Host":
            n = hosts.setdefault(fields[1], len(hosts))
            fields[1] = str(1000 + copy * 40 + n).encode()
        line = b",".join(fields)
        out.append(line)
        size += len(line) + 2
    copy += 1
open(target, "wb").write(b"\r\n".join(out) + b"\r\n\x1a")
PY
list=$work/NODELIST.361
"$bin/tamrel-stamp" "$list" >/dev/null
[ -z "$keep" ] || cp "$list" "$keep"
echo "era list: $(wc -c <"$list") bytes, $(wc -l <"$list") lines, from $# segments"
findings=$("$bin/tamrel-lint" "$list" 2>&1 | tail -n 1 || true)
echo "era list, lint says: $findings"
hyperfine -N -i --warmup 10 --runs 200 --export-json "$out/process-lint-era.json" \
  -n lint "$bin/tamrel-lint $list" -n check "$bin/tamrel-check $list" >/dev/null
python3 - "$out/process-lint-era.json" <<'PY'
import json, sys
a, b = json.load(open(sys.argv[1]))["results"]
print(f"lint-era: tamrel-lint (findings printed) median {a['median']*1e3:.2f} ms, tamrel-check median "
      f"{b['median']*1e3:.2f} ms, ratio {a['median']/b['median']:.3f}")
PY
here=$(cd "$(dirname "$0")" && pwd)
echo "lint-era, alternating: $(python3 "$here/interleave.py" 300 -- "$bin/tamrel-lint" "$list" -- "$bin/tamrel-check" "$list")"
