#!/usr/bin/env bash
# Times tamrel-make compiling a 3 MB zone list from 100 net segments (the
# list, the diff against last week's, both zipped, whole process) against
# tamrel-diff on the same old and new list, and prints the medians, their
# ratio and tamrel-make's peak memory; and tamrel-make without the archives.
# Usage: make_bench.sh BIN_DIR OUT_DIR
set -euo pipefail
bin=$(cd "$1" && pwd) out=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/master" "$work/inbound" "$work/lists"

# 100 nets of about 30 kB each under zone 2, and last week's: the same with
# one line in a hundred changed.
python3 - "$work/master" <<'PY'
import random, sys
rng = random.Random(5)
folder = sys.argv[1]
flags = ["CM", "XA", "IBN", "ITN", "INA:host.example.net", "MO", "V34"]
open(f"{folder}/zone", "w", newline="").write("Zone,2,Zone_Two,Ashford_XX,Zone_Coordinator,-Unpublished-,300,CM\r\n")
for n in range(100):
    net = 5000 + n * 3
    lines = [f"Host,{net},Net_{net},Kelmore_XX,Net_Coordinator,-Unpublished-,300,CM\r\n"]
    size, node = 0, 1
    while size < 30000:
        keyword = "Hub" if node % 40 == 1 else rng.choice(["", "", "", "Pvt", "Down"])
        line = (f"{keyword},{node},System_{rng.randrange(100000)},Tidewell_XX,Sysop_{rng.randrange(10000)},"
                f"-Unpublished-,300,{','.join(rng.sample(flags, rng.randrange(1, 4)))}\r\n")
        lines.append(line)
        size += len(line)
        node += 1
    open(f"{folder}/net{net}", "w", newline="").write("".join(lines))
PY
cat >"$work/tamrel-make.toml" <<'T'
name = "Zone 2"
make = "zone 2"
master = "master"
submissions = ["inbound"]
output = "lists"
archive = "zip"
T
(cd "$work" && "$bin/tamrel-make" -q --date 2026-12-11)
# This week: one line in a hundred of every segment changed.
python3 - "$work/master" <<'PY'
import glob, random, sys
rng = random.Random(7)
for path in sorted(glob.glob(f"{sys.argv[1]}/net*")):
    lines = open(path, newline="").read().split("\r\n")
    for i in range(1, len(lines) - 1):
        if rng.random() < 0.01:
            lines[i] = lines[i].replace("System_", "Changed_", 1)
    open(path, "w", newline="").write("\r\n".join(lines))
PY
(cd "$work" && "$bin/tamrel-make" -q --date 2026-12-18)
old=$work/lists/NODELIST.345 new=$work/lists/NODELIST.352
echo "list: $(wc -c <"$new") bytes, $(ls "$work/master" | wc -l) segments; diff: $(wc -l <"$work/lists/NODEDIFF.352") lines"

hyperfine -N --warmup 5 --runs 30 --export-json "$out/process-make.json" \
  -n tamrel-make "$bin/tamrel-make -q --date 2026-12-18 $work/tamrel-make.toml" \
  -n tamrel-diff "$bin/tamrel-diff $old $new" \
  -n "tamrel-make, no archives" "$bin/tamrel-make -q --archive none --date 2026-12-18 $work/tamrel-make.toml" >/dev/null
python3 - "$out/process-make.json" <<'PY'
import json, sys
a, b, c = json.load(open(sys.argv[1]))["results"]
print(f"tamrel-make median {a['median']*1e3:.2f} ms (user {a['user']*1e3:.2f}, system {a['system']*1e3:.2f}), "
      f"tamrel-diff median {b['median']*1e3:.2f} ms (user {b['user']*1e3:.2f}, system {b['system']*1e3:.2f}), "
      f"ratio {a['median']/b['median']:.3f}; without the archives median {c['median']*1e3:.2f} ms "
      f"(user {c['user']*1e3:.2f}, system {c['system']*1e3:.2f}), ratio {c['median']/b['median']:.3f}")
PY
/usr/bin/time -f "tamrel-make peak memory: %M kB" "$bin/tamrel-make" -q --date 2026-12-18 "$work/tamrel-make.toml"
/usr/bin/time -f "tamrel-diff peak memory: %M kB" "$bin/tamrel-diff" "$old" "$new" >/dev/null
