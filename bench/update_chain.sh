#!/usr/bin/env bash
# Times tamrel-update catching a generated 3 MB list up by ten weeks (one
# run over a folder of ten diffs) against ten tamrel-apply runs over the
# same files, one after the other, and prints the median ratio; then the
# peak memory of tamrel-update over 2, 10 and 20 weeks, which must not grow
# with the weeks.
# Usage: update_chain.sh BIN_DIR NODELIST_GEN OUT_DIR
set -euo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
bin=$(cd "$1" && pwd) gen=$(absolute "$2") out=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Editions from day 330 of 2026 on, so the chain crosses the year end:
# 330 337 344 351 358 365 007 014 021 028 035, ...
mkdir "$work/all" "$work/diffs" "$work/run"
"$gen" --editions "$work/all" 3000000 21 1
days=$(cd "$work/all" && ls NODELIST.* | sed 's/NODELIST\.//' | sort -n | awk '$1 >= 330' ; \
       cd "$work/all" && ls NODELIST.* | sed 's/NODELIST\.//' | sort -n | awk '$1 < 330')
set -- $days
first=$1
shift
weeks=("$@")
for d in "${weeks[@]:0:10}"; do cp "$work/all/NODEDIFF.$d" "$work/diffs/"; done
tenth=${weeks[9]}
cp "$work/all/NODELIST.$first" "$work/run/"

# The ten applies, each writing its week's list as tamrel-apply does (synced
# and renamed into place), the way a script would chain them.
{
  echo 'set -e'
  prev=NODELIST.$first
  for d in "${weeks[@]:0:10}"; do
    echo "$bin/tamrel-apply -o NODELIST.$d $prev $work/diffs/NODEDIFF.$d >/dev/null"
    prev=NODELIST.$d
  done
} >"$work/ten_applies.sh"

cd "$work/run"
hyperfine --shell=sh --warmup 3 --runs 30 --export-json "$out/process-update-10-weeks.json" \
  --prepare "find . -name 'NODELIST.*' ! -name NODELIST.$first -delete" \
  -n tamrel-update "$bin/tamrel-update NODELIST.$first $work/diffs" \
  -n ten-tamrel-apply "sh $work/ten_applies.sh" >/dev/null
python3 - "$out/process-update-10-weeks.json" <<'PY'
import json, sys
a, b = json.load(open(sys.argv[1]))["results"]
print(f"update-10-weeks-3MB: tamrel-update median {a['median']*1e3:.1f} ms "
      f"(user {a['user']*1e3:.1f}, system {a['system']*1e3:.1f}), ten tamrel-apply median "
      f"{b['median']*1e3:.1f} ms (user {b['user']*1e3:.1f}, system {b['system']*1e3:.1f}), "
      f"ratio {a['median']/b['median']:.3f}")
PY
"$bin/tamrel-update" NODELIST.$first "$work/diffs" >/dev/null
cmp "NODELIST.$tenth" "$work/all/NODELIST.$tenth" || { echo "tamrel-update did not reach NODELIST.$tenth"; exit 1; }

# Peak resident memory against the number of weeks.
line="update-memory:"
for n in 2 10 20; do
  rm -rf "$work/mem" && mkdir -p "$work/mem/diffs"
  for d in "${weeks[@]:0:$n}"; do cp "$work/all/NODEDIFF.$d" "$work/mem/diffs/"; done
  cp "$work/all/NODELIST.$first" "$work/mem/"
  kb=$(/usr/bin/time -f %M "$bin/tamrel-update" "$work/mem/NODELIST.$first" "$work/mem/diffs" 2>&1 >/dev/null | tail -1)
  line="$line $n weeks ${kb} KiB,"
done
echo "${line%,}"
