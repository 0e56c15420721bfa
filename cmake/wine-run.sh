#!/usr/bin/env bash
# Runs a Windows program under wine for the tests: a prefix of the tests' own
# (made on first use, which takes a few seconds), no debug chatter on
# standard error, and the program's exit status passed through.
set -u
export WINEPREFIX=${TAMREL_WINEPREFIX:-${TMPDIR:-/tmp}/tamrel-wine-$(id -u)}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Parallel tests race to make the prefix, and the folder appears long before
# wineboot has finished filling it: a program started in a half-made prefix
# fails in odd ways (tmpfile() returning null). So every start takes the
# lock, and the prefix counts as ready only once a marker written after
# wineboot says so.
ready=$WINEPREFIX/.tamrel-ready
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -e "$ready" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver --wait
  touch "$ready"
fi
# A wineserver left to its default lingers three seconds after its last
# client, and a program that connects just as it goes gets "recvmsg:
# Connection reset by peer" instead of running. One that lingers a while
# spans the gaps between tests; when one is already up this returns at once.
wineserver -p15 >/dev/null 2>&1
flock -u 9
exec 9>&-
exec wine "$@"
