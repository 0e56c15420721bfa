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
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build/mingw-deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

recipe=$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
stamp=$prefix/.minizip-recipe
built() { [ -f "$prefix/lib/libminizip.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ]; }
built && exit 0
# Two configures at once (two presets, or a re-run) wait for one build.
exec 9>"$prefix.minizip.lock"
flock 9
built && exit 0

if ! apt-cache showsrc minizip 2>/dev/null | grep -q '^Package:'; then
  echo "apt has no deb-src entries for minizip (tools/build_mingw_libarchive.sh adds them)" >&2
  exit 1
fi

# apt fetches as the _apt user, who must be able to read the folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/tamrel-minizip.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
log=$prefix/minizip-build.log
fail() { echo "$1 (the end of $log follows)" >&2; tail -n 30 "$log" >&2; exit 1; }
(cd "$work" && apt-get source -qq minizip) >"$log" 2>&1 || fail "apt-get source minizip failed"
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'minizip-*' | head -n 1)
[ -n "$source_dir" ] || fail "apt-get source minizip gave no source tree"

# Debian builds its own packages at -O2.
for file in zip ioapi; do
  x86_64-w64-mingw32-gcc-posix -O2 -DNDEBUG -DNOCRYPT -DNOUNCRYPT -c "$source_dir/$file.c" -o "$work/$file.o" \
    >>"$log" 2>&1 || fail "compiling minizip's $file.c for mingw-w64 failed"
done
x86_64-w64-mingw32-ar rcs "$work/libminizip.a" "$work/zip.o" "$work/ioapi.o" >>"$log" 2>&1 ||
  fail "packing libminizip.a failed"

mkdir -p "$prefix/include/minizip" "$prefix/lib"
cp "$source_dir/zip.h" "$source_dir/ioapi.h" "$prefix/include/minizip/"
# The library goes in last and whole, so that a build cut short never
# looks finished.
cp "$work/libminizip.a" "$prefix/lib/libminizip.a.part"
mv "$prefix/lib/libminizip.a.part" "$prefix/lib/libminizip.a"
echo "$recipe" >"$stamp"
echo "minizip $(basename "$source_dir" | sed 's/^minizip-//') for mingw-w64 in $prefix"
