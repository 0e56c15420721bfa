#!/usr/bin/env bash
# Times tamrel-nodes as whole processes on the generated 3 MB list, page-
# cached by warm-up runs, in one hyperfine run, and prints the median
# ratios:
#   --json of every entry against tamrel-lint --quiet (both read every
#   entry; one writes it out, the other checks it);
#   a single --address lookup against tamrel-check (both read the list
#   once; one hands over a node, the other a CRC);
#   --sqlite of a new edition (a fresh database each run) against --json;
# and the peak memory of --json on that list and on one ten times larger.
# Usage: nodes.sh BIN_DIR NODELIST_GEN OUT_DIR
set -euo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
bin=$(cd "$1" && pwd) gen=$(absolute "$2") out=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/week"
"$gen" "$work/week" 3000000 1
list=$work/week/NODELIST.345
# An address the list holds, from its own JSON.
address=$("$bin/tamrel-nodes" --json "$list" | sed -n '1000s/^{"address":"\([^"]*\)".*/\1/p')
[ -n "$address" ] || { echo "no address found in the generated list"; exit 1; }

hyperfine -N --warmup 10 --runs 100 --export-json "$out/process-nodes-3MB.json" \
  -n json "$bin/tamrel-nodes --json $list" \
  -n lint "$bin/tamrel-lint --quiet $list" \
  -n lookup "$bin/tamrel-nodes --address $address $list" \
  -n check "$bin/tamrel-check $list" \
  -n sqlite --prepare "rm -f $work/nodes.db" "$bin/tamrel-nodes --sqlite $work/nodes.db $list" \
  >/dev/null
python3 - "$out/process-nodes-3MB.json" <<'PY'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
def line(a, b):
    x, y = res[a], res[b]
    print(f"nodes-3MB: {a} median {x['median']*1e3:.2f} ms (user {x['user']*1e3:.2f}), "
          f"{b} median {y['median']*1e3:.2f} ms (user {y['user']*1e3:.2f}), ratio {x['median']/y['median']:.3f}")
line("json", "lint")
line("lookup", "check")
line("sqlite", "json")
PY
# The same ratios from alternating pairs, over which a shared machine's
# changing load falls on both alike (--sqlite's database removed, untimed,
# before each run).
here=$(cd "$(dirname "$0")" && pwd)
echo "nodes-3MB json/lint, alternating: $(python3 "$here/interleave.py" 200 -- \
  "$bin/tamrel-nodes" --json "$list" -- "$bin/tamrel-lint" --quiet "$list")"
echo "nodes-3MB lookup/check, alternating: $(python3 "$here/interleave.py" 300 -- \
  "$bin/tamrel-nodes" --address "$address" "$list" -- "$bin/tamrel-check" "$list")"
echo "nodes-3MB sqlite/json, alternating: $(python3 "$here/interleave.py" 60 --remove "$work/nodes.db" -- \
  "$bin/tamrel-nodes" --sqlite "$work/nodes.db" "$list" -- "$bin/tamrel-nodes" --json "$list")"

# Memory: flat in the list's size. Ten weeks of the generated list in one
# file stand for a list ten times larger.
for i in 1 2 3 4 5 6 7 8 9 10; do cat "$list"; done >"$work/large"
for f in "$list" "$work/large"; do
  echo "nodes memory: --json of $(($(stat -c %s "$f") / 1024)) KiB, peak RSS" \
    "$(/usr/bin/time -f %M "$bin/tamrel-nodes" --json "$f" 2>&1 >/dev/null | tail -n 1) KiB"
done
