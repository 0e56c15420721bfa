#!/usr/bin/env bash
# Times the whole tamrel process against the plain reader on a 1 GiB and a
# 3 MB file made here, page-cached by warm-up runs, and prints the median
# ratios. Usage: whole_process.sh TAMREL PLAIN_READER OUT_DIR
set -euo pipefail
tamrel=$1 reader=$2 out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A header line, then random bytes with the end-of-file mark taken out, so
# both programs read to the very end.
make_file() {
  { printf ';A Benchmark nodelist -- Day number 1 : 00000\r\n'
    head -c "$2" /dev/urandom | tr '\032' '\033'; } >"$1"
}
make_file "$work/1GiB.nodelist" $((1024 * 1024 * 1024))
make_file "$work/3MB.nodelist" 3000000

for f in 1GiB 3MB; do
  runs=$([ $f = 1GiB ] && echo 40 || echo 400)
  hyperfine -N --warmup 5 --runs "$runs" --export-json "$out/process-$f.json" \
    -n tamrel "$tamrel $work/$f.nodelist" -n plain_reader "$reader $work/$f.nodelist" >/dev/null
  python3 - "$out/process-$f.json" "$f" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t, p = r["tamrel"]["median"], r["plain_reader"]["median"]
print(f"{sys.argv[2]}: tamrel median {t*1e3:.2f} ms, plain reader median {p*1e3:.2f} ms, ratio {t/p:.3f}")
PY
done
