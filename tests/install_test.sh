#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, checks the layout, then
# builds and runs consumers against the installed tree: a C and a C++
# program through the CMake package, and a C program through pkg-config
# with a plain compiler command line.
# Usage: install_test.sh BUILD_DIR [C_FLAGS CXX_FLAGS LINKER_FLAGS]
set -euo pipefail
build=$1 c_flags=${2:-} cxx_flags=${3:-} linker_flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=lib
for f in bin/tamrel bin/tamrel-check bin/tamrel-stamp bin/tamrel-apply bin/tamrel-lint bin/tamrel-update bin/tamrel-diff \
         share/man/man1/tamrel.1.gz include/tamrel/checksum/crc16.h include/tamrel/checksum/crc16_file.h \
         include/tamrel/nodelist/check.h include/tamrel/nodelist/lint.h include/tamrel/nodelist/update.h include/tamrel/nodelist/diff.h \
         include/tamrel/archive/documents.h lib/cmake/tamrel/tamrelConfig.cmake \
         lib/cmake/tamrel/tamrelConfigVersion.cmake lib/pkgconfig/tamrel.pc; do
  [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
if [ -e "$prefix/$libdir/libtamrel_checksum.so" ]; then
  kind=shared
  # A shared build exports the public C functions and the table, nothing else.
  for lib in checksum nodelist archive; do
    nm -D --defined-only "$prefix/$libdir/libtamrel_$lib.so" | awk '$2 ~ /^[TDRB]$/ {print $3}' | sort \
      >"$work/exported_$lib"
  done
  printf '%s\n' crc16_block crc16_file crc16_string crc16_table crc16_update >"$work/want_checksum"
  printf '%s\n' nodelist_check_file nodelist_check_memory nodelist_classify nodelist_find_crc_field \
    nodelist_fix_memory nodelist_lint_feed nodelist_lint_finish nodelist_lint_free nodelist_lint_memory \
    nodelist_lint_new nodelist_lint_rule_at nodelist_lint_rule_count nodelist_make_diff nodelist_read_memory \
    nodelist_reader_feed nodelist_reader_finish nodelist_reader_free nodelist_reader_mark nodelist_reader_new \
    nodelist_reader_want_nets \
    >"$work/want_nodelist"
  sed -n 's/^TAMREL_API [a-z_ *]*\b\(tamrel_[a-z_]*\)(.*/\1/p' "$here/../src/archive/documents.h" \
    "$here/../src/nodelist/check_operand.h" "$here/../src/nodelist/inputs.h" "$here/../src/nodelist/pairing.h" "$here/../src/nodelist/update.h" "$here/../src/nodelist/nodes.h" "$here/../src/nodelist/make.h" | sort >"$work/want_archive"
  for lib in checksum nodelist archive; do
    diff -u "$work/want_$lib" "$work/exported_$lib" ||
      { echo "FAIL: libtamrel_$lib.so exports other symbols than its public ones"; exit 1; }
  done
  soname=$(objdump -p "$prefix/$libdir/libtamrel_checksum.so" | awk '/SONAME/ {print $2}')
  [ "$soname" = libtamrel_checksum.so.1 ] || { echo "FAIL: soname '$soname'"; exit 1; }
  export LD_LIBRARY_PATH=$prefix/$libdir
else
  kind=static
  [ -e "$prefix/$libdir/libtamrel_checksum.a" ] || { echo "FAIL: no library installed"; exit 1; }
fi
echo "ok: installed layout ($kind libraries)"

sample=$here/../examples/sample.nodelist
want_values="check=12739 table[1]=4129 file=47131 header=47131"
for lang in c cxx; do
  cmake -S "$here/consumer_$lang" -B "$work/build_$lang" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$c_flags" -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" >/dev/null
  cmake --build "$work/build_$lang" >/dev/null
  got=$("$work/build_$lang/consumer_$lang" "$sample")
  want="$([ $lang = c ] && echo c || echo c++) $want_values"
  [ "$got" = "$want" ] || { echo "FAIL: consumer_$lang printed '$got', expected '$want'"; exit 1; }
  echo "ok: consumer_$lang through the CMake package: $got"
done

# Plain make users: one cc line with what pkg-config says.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror $c_flags "$here/consumer_c/main.c" -o "$work/consumer_pc" \
  $(pkg-config --cflags --libs tamrel) $linker_flags
got=$("$work/consumer_pc" "$sample")
[ "$got" = "c $want_values" ] || { echo "FAIL: the pkg-config consumer printed '$got'"; exit 1; }
echo "ok: consumer_c through pkg-config: $got"

[ "$("$prefix/bin/tamrel" "$sample")" = "crc16=47131" ] || { echo "FAIL: installed tamrel"; exit 1; }
echo "ok: installed layout and consumers"
