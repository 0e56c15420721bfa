#!/usr/bin/env bash
# Starts several Windows programs on a prefix that does not exist yet, three
# together and three more while wineboot is still filling it (its folder
# appears within a second): each must wait for the prefix to be made and
# then run as usual, and programs running side by side must not trip over
# each other's temporary files.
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
runs=6
for i in $(seq 1 $runs); do
  "$runner" "$@" >"$work/out.$i" 2>&1 &
  pids+=($!)
  [ "$i" -lt 3 ] || sleep 1
done
failed=0
for i in $(seq 1 $runs); do
  if ! wait "${pids[$((i - 1))]}"; then
    echo "FAIL: run $i on the fresh prefix:"
    tail -n 20 "$work/out.$i"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "ok: $runs programs started together and a second apart on a fresh prefix all passed"
