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
. "$(dirname "$0")/mingw_deps.sh"
mingw_dep_begin sqlite libsqlite3.a "${1:-}"
command -v tclsh >/dev/null || { echo "tclsh is needed to make SQLite's amalgamation (apt-get install tcl)" >&2; exit 1; }
mingw_dep_fetch sqlite3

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

mkdir -p "$prefix/include"
cp "$work/native/sqlite3.h" "$prefix/include/"
mingw_dep_install "$work/libsqlite3.a"
echo "SQLite $(basename "$source_dir" | sed 's/^sqlite3-//') for mingw-w64 in $prefix"
