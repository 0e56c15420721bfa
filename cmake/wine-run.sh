#!/usr/bin/env bash
# Runs a Windows program under wine for the tests: a prefix of the tests' own
# (made on first use, which takes a few seconds), no debug chatter on
# standard error, and the program's exit status passed through.
set -u
export WINEPREFIX=${TAMREL_WINEPREFIX:-${TMPDIR:-/tmp}/tamrel-wine-$(id -u)}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
  # Serialise first starts: parallel tests would race to make the prefix.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -d "$WINEPREFIX" ] || { wineboot --init >/dev/null 2>&1; wineserver --wait; }
  flock -u 9
fi
exec wine "$@"
