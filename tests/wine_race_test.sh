#!/usr/bin/env bash
# Starts several Windows programs at once on a prefix that does not exist
# yet: each must wait for the prefix to be made and then run as usual.
# Usage: wine_race_test.sh WINE_RUN PROGRAM.exe [ARGS...]
set -u
runner=$1
shift
work=$(mktemp -d)
export TAMREL_WINEPREFIX=$work/prefix
cleanup() {
  WINEPREFIX=$TAMREL_WINEPREFIX wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
pids=()
for i in 1 2 3 4; do
  "$runner" "$@" >"$work/out.$i" 2>&1 &
  pids+=($!)
done
failed=0
for i in 1 2 3 4; do
  if ! wait "${pids[$((i - 1))]}"; then
    echo "FAIL: run $i on the fresh prefix:"
    tail -n 20 "$work/out.$i"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "ok: four programs started together on a fresh prefix all passed"
