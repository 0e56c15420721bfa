#!/usr/bin/env bash
# Builds Debian's SQLite for 64-bit Windows with mingw-w64, as a static
# library, so that tamrel-nodes --sqlite works on Windows without any DLL.
# Debian's source is SQLite's full tree: its own configure and tclsh make
# the one-file amalgamation (sqlite3.c) natively, which mingw-w64 then
# compiles alone.
#
# Usage: tools/build_mingw_sqlite.sh [PREFIX]   (default build/mingw-deps)
# Installs PREFIX/include/sqlite3.h and PREFIX/lib/libsqlite3.a. Does
# nothing when PREFIX already holds what this version of the script built.
# Needs deb-src entries for Debian's archive: tools/build_mingw_libarchive.sh,
# which the Windows configure runs first, adds them when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build/mingw-deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

recipe=$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
stamp=$prefix/.sqlite-recipe
built() { [ -f "$prefix/lib/libsqlite3.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ]; }
built && exit 0
# Two configures at once (two presets, or a re-run) wait for one build.
exec 9>"$prefix.sqlite.lock"
flock 9
built && exit 0

if ! apt-cache showsrc sqlite3 2>/dev/null | grep -q '^Package:'; then
  echo "apt has no deb-src entries for sqlite3 (tools/build_mingw_libarchive.sh adds them)" >&2
  exit 1
fi
command -v tclsh >/dev/null || { echo "tclsh is needed to make SQLite's amalgamation (apt-get install tcl)" >&2; exit 1; }

# apt fetches as the _apt user, who must be able to read the folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/tamrel-sqlite.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
log=$prefix/sqlite-build.log
fail() { echo "$1 (the end of $log follows)" >&2; tail -n 30 "$log" >&2; exit 1; }
(cd "$work" && apt-get source -qq sqlite3) >"$log" 2>&1 || fail "apt-get source sqlite3 failed"
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
[ -n "$source_dir" ] || fail "apt-get source sqlite3 gave no source tree"

# The amalgamation is made by the build machine's own compiler and tclsh.
mkdir "$work/native"
(cd "$work/native" && "$source_dir/configure" --disable-tcl >>"$log" 2>&1 && make sqlite3.c sqlite3.h >>"$log" 2>&1) ||
  fail "making SQLite's amalgamation failed"

# What tamrel-nodes needs of SQLite and no more: no extensions loaded from
# files, one connection per thread. Debian builds its own packages at -O2.
x86_64-w64-mingw32-gcc-posix -O2 -DNDEBUG -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=0 \
  -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_DQS=0 -c "$work/native/sqlite3.c" -o "$work/sqlite3.o" >>"$log" 2>&1 ||
  fail "compiling SQLite for mingw-w64 failed"
x86_64-w64-mingw32-ar rcs "$work/libsqlite3.a" "$work/sqlite3.o" >>"$log" 2>&1 || fail "packing libsqlite3.a failed"

mkdir -p "$prefix/include" "$prefix/lib"
cp "$work/native/sqlite3.h" "$prefix/include/"
# The library goes in last and whole, so that a build cut short never
# looks finished.
cp "$work/libsqlite3.a" "$prefix/lib/libsqlite3.a.part"
mv "$prefix/lib/libsqlite3.a.part" "$prefix/lib/libsqlite3.a"
echo "$recipe" >"$stamp"
echo "SQLite $(basename "$source_dir" | sed 's/^sqlite3-//') for mingw-w64 in $prefix"
