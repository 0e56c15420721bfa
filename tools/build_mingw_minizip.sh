#!/usr/bin/env bash
# Builds Debian's minizip (the ZIP writer that comes with zlib) for 64-bit
# Windows with mingw-w64, as a static library, so that the Windows commands
# pack lists without any DLL. Only the writer is built, without encryption:
# zip.c and ioapi.c, against the toolchain's own zlib (libz-mingw-w64-dev).
#
# Usage: tools/build_mingw_minizip.sh [PREFIX]   (default build/mingw-deps)
# Installs PREFIX/include/minizip/{zip.h,ioapi.h} and PREFIX/lib/libminizip.a.
# Does nothing when PREFIX already holds what this version of the script
# built. Needs deb-src entries for Debian's archive:
# tools/build_mingw_libarchive.sh, which the Windows configure runs first,
# adds them when they are missing.
set -euo pipefail
. "$(dirname "$0")/mingw_deps.sh"
mingw_dep_begin minizip libminizip.a "${1:-}"
mingw_dep_fetch minizip

# Debian builds its own packages at -O2.
for file in zip ioapi; do
  x86_64-w64-mingw32-gcc-posix -O2 -DNDEBUG -DNOCRYPT -DNOUNCRYPT -c "$source_dir/$file.c" -o "$work/$file.o" \
    >>"$log" 2>&1 || fail "compiling minizip's $file.c for mingw-w64 failed"
done
x86_64-w64-mingw32-ar rcs "$work/libminizip.a" "$work/zip.o" "$work/ioapi.o" >>"$log" 2>&1 ||
  fail "packing libminizip.a failed"

mkdir -p "$prefix/include/minizip"
cp "$source_dir/zip.h" "$source_dir/ioapi.h" "$prefix/include/minizip/"
mingw_dep_install "$work/libminizip.a"
echo "minizip $(basename "$source_dir" | sed 's/^minizip-//') for mingw-w64 in $prefix"
