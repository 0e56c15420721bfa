#!/usr/bin/env bash
# Builds Debian's libarchive for 64-bit Windows with mingw-w64, as a static
# library, so that the Windows commands read archives without any DLL.
# Debian ships a mingw-w64 build of zlib (libz-mingw-w64-dev) and of no
# other compression or crypto library, so the build has zlib and nothing
# else: ZIP (stored, deflated), gzip, tar, cpio and 7z with store or
# deflate all read; xz, bzip2, zstd, lz4 and LZMA-compressed 7z do not.
#
# Usage: tools/build_mingw_libarchive.sh [PREFIX]   (default build/mingw-deps)
# Installs PREFIX/include/archive.h, archive_entry.h and PREFIX/lib/libarchive.a.
# Does nothing when PREFIX already holds what this version of the script
# built. Needs root the first time on a machine without deb-src entries:
# it adds them for Debian's own archive and runs apt-get update.
set -euo pipefail
. "$(dirname "$0")/mingw_deps.sh"
mingw_dep_begin libarchive libarchive.a "${1:-}"

# apt-get source needs deb-src entries; copy the deb ones of Debian's own
# archive (the same mirror, suites and components), in the format they use.
sources_list_d=/etc/apt/sources.list.d
if ! apt-cache showsrc libarchive 2>/dev/null | grep '^Package:' >/dev/null; then
  if ! grep -qsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list "$sources_list_d"/*.list \
       "$sources_list_d"/*.sources; then
    if [ ! -w "$sources_list_d" ]; then
      echo "apt has no deb-src entries, and adding them for libarchive's source needs root" >&2
      exit 1
    fi
    echo "adding deb-src entries for Debian's archive"
    added=
    for file in "$sources_list_d"/*.sources; do
      [ -f "$file" ] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
        { types = ""; debian = 0; body = ""
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^[ \t]*#/) continue
            if ($i ~ /^Types:/) { types = $i; continue }
            if ($i ~ /^URIs:.*debian/) debian = 1
            body = body $i "\n"
          }
          if (types ~ /[ \t]deb([ \t]|$)/ && debian) printf "Types: deb-src\n%s\n", body }' "$file"
    done >"$sources_list_d/tamrel-deb-src.new"
    if [ -s "$sources_list_d/tamrel-deb-src.new" ]; then
      mv "$sources_list_d/tamrel-deb-src.new" "$sources_list_d/tamrel-deb-src.sources"
      added=yes
    fi
    for file in /etc/apt/sources.list "$sources_list_d"/*.list; do
      [ -f "$file" ] || continue
      awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' "$file"
    done >"$sources_list_d/tamrel-deb-src.new"
    if [ -s "$sources_list_d/tamrel-deb-src.new" ]; then
      mv "$sources_list_d/tamrel-deb-src.new" "$sources_list_d/tamrel-deb-src.list"
      added=yes
    fi
    rm -f "$sources_list_d/tamrel-deb-src.new"
    if [ -z "$added" ]; then
      echo "no Debian archive among the apt sources: cannot fetch libarchive's source" >&2
      exit 1
    fi
  fi
  apt-get update -qq
fi

mingw_dep_fetch libarchive

# Only the library: no bsdtar, bsdcpio, bsdcat or tests. Every library
# Debian has no mingw-w64 build of is switched off rather than left to be
# found (or half found) on the build machine. zlib is named by its static
# archive: found as libz.dll.a, libarchive would call it through a DLL.
# CNG (WinZip AES) stays off: libarchive looks for "Bcrypt.h", which only
# a case-blind file system has. Debian builds its own packages at -O2.
# libarchive's one run test (is zlib built for WINAPI calls? no) is
# answered by `false` rather than by a wine started for a microsecond.
cat >"$work/toolchain.cmake" <<EOF
include("$root/cmake/mingw-w64-x86_64.cmake")
set(CMAKE_CROSSCOMPILING_EMULATOR false)
EOF
zlib=$(x86_64-w64-mingw32-gcc-posix -print-file-name=libz.a)
[ -f "$zlib" ] || fail "zlib for mingw-w64 not found (apt-get install libz-mingw-w64-dev)"
cmake -S "$source_dir" -B "$work/build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DENABLE_ZLIB=ON -DZLIB_LIBRARY="$zlib" \
  -DENABLE_CNG=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF \
  -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE \
  -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
  -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF \
  >>"$log" 2>&1 || fail "configuring libarchive failed"
cmake --build "$work/build" --target archive_static -j"$(nproc)" >>"$log" 2>&1 || fail "building libarchive failed"

library=$work/build/libarchive/libarchive_static.a
[ -f "$library" ] || fail "the libarchive build made no libarchive_static.a"
mkdir -p "$prefix/include"
cp "$source_dir/libarchive/archive.h" "$source_dir/libarchive/archive_entry.h" "$prefix/include/"
cp "$source_dir/COPYING" "$prefix/libarchive-COPYING"
mingw_dep_install "$library"
echo "libarchive $(basename "$source_dir" | sed 's/^libarchive-//') for mingw-w64 in $prefix"
