#!/usr/bin/env bash
# Times whole processes on files made here, page-cached by warm-up runs, and
# prints the median ratios:
#   tamrel against the plain reader on a 1 GiB and a 3 MB file of random
#   bytes (no end-of-file mark, so both read to the very end);
#   tamrel-check against tamrel on a 3 MB nodelist with CR LF line ends;
#   tamrel-apply of a week's diff to a generated 3 MB list against copying
#   the list, syncing the copy and running tamrel on it;
#   tamrel-lint against tamrel-check on the generated 3 MB list;
#   the entry reader alone, counting that list's entries, against
#   tamrel-check (when ENTRY_READER_BENCH is given);
#   tamrel-diff against GNU diff on a generated 3 MB week, 1% changed, with
#   tamrel-diff's peak memory and the diff's length beside GNU's hunks.
# Usage: whole_process.sh BIN_DIR PLAIN_READER NODELIST_GEN OUT_DIR [ENTRY_READER_BENCH]
set -euo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
bin=$(cd "$1" && pwd) reader=$(absolute "$2") gen=$(absolute "$3") out=$(cd "$4" && pwd)
entry_reader=${5:+$(absolute "$5")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_file() {
  { printf ';A Benchmark nodelist -- Day number 1 : 00000\r\n'
    head -c "$2" /dev/urandom | tr '\032' '\033'; } >"$1"
}
make_file "$work/1GiB.nodelist" $((1024 * 1024 * 1024))
make_file "$work/3MB.nodelist" 3000000
# A nodelist-shaped 3 MB list, its header stamped.
{ printf ';A Benchmark Nodelist for Friday -- Day number 1 : 00000\r\n'
  awk 'BEGIN { for (i = 1; n < 3000000; i++) {
         s = sprintf(",%d,Node_%d,Some_Place_XX,Sysop_Name_%d,-Unpublished-,300,CM,IBN:n%d.example.net\r\n", i, i, i, i)
         printf "%s", s; n += length(s) } }'
  printf '\032'; } >"$work/list3MB.nodelist"
"$bin/tamrel-stamp" "$work/list3MB.nodelist" >/dev/null

here=$(cd "$(dirname "$0")" && pwd)
# compare NAME RUNS FILE COMMAND_A COMMAND_B: medians of both and A/B, from
# one hyperfine run (all of A's runs, then all of B's) and from as many
# alternating pairs, over which a shared machine's changing load falls on
# both alike.
compare() {
  local name=$1 runs=$2 file=$3 a=$4 b=$5
  hyperfine -N --warmup 10 --runs "$runs" --export-json "$out/process-$name.json" \
    -n "$(basename "$a")" "$a $file" -n "$(basename "$b")" "$b $file" >/dev/null
  python3 - "$out/process-$name.json" "$name" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
a, b = res[0], res[1]
print(f"{sys.argv[2]}: {a['command'].split()[0].split('/')[-1]} median {a['median']*1e3:.2f} ms "
      f"(user {a['user']*1e3:.2f}, system {a['system']*1e3:.2f}), "
      f"{b['command'].split()[0].split('/')[-1]} median {b['median']*1e3:.2f} ms "
      f"(user {b['user']*1e3:.2f}, system {b['system']*1e3:.2f}), ratio {a['median']/b['median']:.3f}")
PY
  # shellcheck disable=SC2086  # the commands carry their options
  echo "$name, alternating: $(python3 "$here/interleave.py" "$runs" -- $a "$file" -- $b "$file")"
}
compare 1GiB 40 "$work/1GiB.nodelist" "$bin/tamrel" "$reader"
compare 3MB 400 "$work/3MB.nodelist" "$bin/tamrel" "$reader"
compare check-3MB 400 "$work/list3MB.nodelist" "$bin/tamrel-check" "$bin/tamrel"
# The same list through a pipe, read once as it arrives, against it named;
# both through a shell, and the producer's own work (cat reading the list)
# on both sides, so that what differs is reading the pipe.
hyperfine --shell=sh --warmup 10 --runs 200 --export-json "$out/process-check-pipe-3MB.json" \
  -n pipe "cat $work/list3MB.nodelist | $bin/tamrel-check -" \
  -n named "cat $work/list3MB.nodelist >/dev/null; $bin/tamrel-check $work/list3MB.nodelist" >/dev/null
python3 - "$out/process-check-pipe-3MB.json" <<'PY'
import json, sys
a, b = json.load(open(sys.argv[1]))["results"]
print(f"check-pipe-3MB: through a pipe median {a['median']*1e3:.2f} ms, named median "
      f"{b['median']*1e3:.2f} ms, ratio {a['median']/b['median']:.3f}")
PY

# Both through a shell (hyperfine takes its start-up off), both ending with
# the new list flushed to disk.
mkdir "$work/week"
"$gen" "$work/week" 3000000 1

# tamrel-lint against tamrel-check on the generated 3 MB list, which lints
# clean: what the rules cost on top of reading and the CRC.
compare lint-3MB 400 "$work/week/NODELIST.345" "$bin/tamrel-lint --quiet" "$bin/tamrel-check"
# The entry reader alone on the same list: what reading every line as what
# it is costs on top of reading the file and its CRC.
if [ -n "$entry_reader" ]; then
  compare reader-3MB 400 "$work/week/NODELIST.345" "$entry_reader" "$bin/tamrel-check"
fi
cd "$work/week"
hyperfine --shell=sh --warmup 5 --runs 100 --export-json "$out/process-apply-3MB.json" \
  -n tamrel-apply "$bin/tamrel-apply -o NEW NODELIST.338 NODEDIFF.345" \
  -n cp+sync+tamrel "cp NODELIST.338 COPY && sync COPY && $bin/tamrel COPY" >/dev/null
python3 - "$out/process-apply-3MB.json" <<'PY'
import json, sys
a, b = json.load(open(sys.argv[1]))["results"]
print(f"apply-3MB: tamrel-apply median {a['median']*1e3:.2f} ms, cp+sync+tamrel median "
      f"{b['median']*1e3:.2f} ms, ratio {a['median']/b['median']:.3f}")
PY
cmp NEW NODELIST.345 || { echo "tamrel-apply did not produce NODELIST.345"; exit 1; }

# tamrel-diff against GNU diff on a generated 3 MB week with 1% of its
# lines changed (both read both lists and write nothing), then its peak
# memory against the two lists, and its length against what GNU diff -d's
# hunks need when written as a nodediff.
mkdir "$work/diffweek"
"$gen" "$work/diffweek" 3000000 1 10
cd "$work/diffweek"
hyperfine -N -i --warmup 10 --runs 200 --export-json "$out/process-diff-3MB.json" \
  -n tamrel-diff "$bin/tamrel-diff NODELIST.338 NODELIST.345" \
  -n diff "diff NODELIST.338 NODELIST.345" >/dev/null
python3 - "$out/process-diff-3MB.json" <<'PY'
import json, sys
a, b = json.load(open(sys.argv[1]))["results"]
print(f"diff-3MB: tamrel-diff median {a['median']*1e3:.2f} ms (user {a['user']*1e3:.2f}, system "
      f"{a['system']*1e3:.2f}), diff median {b['median']*1e3:.2f} ms (user {b['user']*1e3:.2f}, system "
      f"{b['system']*1e3:.2f}), ratio {a['median']/b['median']:.3f}")
PY
"$bin/tamrel-diff" -o OURS NODELIST.338 NODELIST.345
"$bin/tamrel-apply" -o REBUILT NODELIST.338 OURS >/dev/null
cmp REBUILT NODELIST.345 || { echo "tamrel-diff's diff did not rebuild NODELIST.345"; exit 1; }
peak=$(/usr/bin/time -f %M "$bin/tamrel-diff" NODELIST.338 NODELIST.345 2>&1 >/dev/null)
lists=$(( $(stat -c %s NODELIST.338) + $(stat -c %s NODELIST.345) ))
echo "diff-3MB memory: peak RSS ${peak} KiB, the two lists $((lists / 1024)) KiB," \
  "ratio $(python3 -c "print(f'{$peak * 1024 / $lists:.2f}')")"
diff -d NODELIST.338 NODELIST.345 >GNU.diff || true
python3 - GNU.diff OURS "$(wc -l <NODELIST.338)" <<'PY'
import re, sys
# GNU's hunks, each as the nodediff commands it would take: a C for the
# lines before it, a D, an A and the lines it adds; a C for the rest.
lines, at = 1, 1
for text in open(sys.argv[1], encoding="latin-1"):
    m = re.fullmatch(r"(\d+)(?:,(\d+))?([acd])(\d+)(?:,(\d+))?\n", text)
    if not m:
        continue
    a1, a2, op, b1 = int(m[1]), int(m[2] or m[1]), m[3], int(m[4])
    b2 = int(m[5] or m[4])
    start = a1 + 1 if op == "a" else a1
    deleted = 0 if op == "a" else a2 - a1 + 1
    added = 0 if op == "d" else b2 - b1 + 1
    lines += (start > at) + (deleted > 0) + (added > 0) + added
    at = start + deleted
lines += at <= int(sys.argv[3])
ours = sum(1 for _ in open(sys.argv[2], "rb"))
print(f"diff-3MB size: tamrel-diff {ours} lines, GNU diff -d's hunks as a nodediff {lines} lines")
PY
