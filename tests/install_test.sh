#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, checks the layout, then
# builds and runs a C and a C++ consumer against the installed package.
# Usage: install_test.sh BUILD_DIR [C_FLAGS CXX_FLAGS LINKER_FLAGS]
set -euo pipefail
build=$1 c_flags=${2:-} cxx_flags=${3:-} linker_flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tamrel share/man/man1/tamrel.1 include/checksum/crc16.h include/checksum/crc16_file.h \
         lib/libtamrel_checksum.a lib/cmake/tamrel/tamrelConfig.cmake lib/cmake/tamrel/tamrelConfigVersion.cmake; do
  [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done

sample=$here/../examples/sample.nodelist
for lang in c cxx; do
  cmake -S "$here/consumer_$lang" -B "$work/build_$lang" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$c_flags" -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" >/dev/null
  cmake --build "$work/build_$lang" >/dev/null
  got=$("$work/build_$lang/consumer_$lang" "$sample")
  want="$([ $lang = c ] && echo c || echo c++) check=12739 table[1]=4129 file=47131"
  [ "$got" = "$want" ] || { echo "FAIL: consumer_$lang printed '$got', expected '$want'"; exit 1; }
  echo "ok: consumer_$lang: $got"
done
[ "$("$prefix/bin/tamrel" "$sample")" = "crc16=47131" ] || { echo "FAIL: installed tamrel"; exit 1; }
echo "ok: installed layout and consumers"
