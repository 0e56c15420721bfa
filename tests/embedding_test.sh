#!/usr/bin/env bash
# How the project fits into other builds:
#   subdirectory  a parent adds it with add_subdirectory, next to targets of
#                 its own named platform and checksum; tamrel's tests stay out
#   no_gtest      configuring without GoogleTest still builds the commands,
#                 with a note that the tests are off
#   shared        BUILD_SHARED_LIBS=ON gives versioned shared libraries that
#                 export only the public C functions, found through the same
#                 CMake package and pkg-config file
# Usage: embedding_test.sh CASE SOURCE_DIR
set -euo pipefail
case_name=$1
src=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=$src/examples/sample.nodelist

case $case_name in
subdirectory)
  cmake -S "$here/consumer_subdir" -B "$work/b" -DTAMREL_SOURCE_DIR="$src" >"$work/log" 2>&1 ||
    { cat "$work/log"; echo "FAIL: the parent project does not configure"; exit 1; }
  cmake --build "$work/b" -j 2 >"$work/log" 2>&1 || { tail -30 "$work/log"; echo "FAIL: build"; exit 1; }
  got=$("$work/b/consumer_subdir" "$sample")
  [ "$got" = "c check=12739 table[1]=4129 file=47131 header=47131" ] ||
    { echo "FAIL: consumer printed '$got'"; exit 1; }
  [ ! -e "$work/b/tamrel/tests" ] || { echo "FAIL: tamrel's tests were configured inside a parent"; exit 1; }
  [ -x "$work/b/tamrel/src/tamrel-check" ] || { echo "FAIL: the commands were not built"; exit 1; }
  echo "ok: built inside a parent project with its own platform and checksum targets"
  ;;
no_gtest)
  cmake -S "$src" -B "$work/b" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/log" 2>&1 ||
    { cat "$work/log"; echo "FAIL: configure without GoogleTest"; exit 1; }
  grep -q "GoogleTest not found: the tests are off" "$work/log" || { cat "$work/log"; echo "FAIL: no note"; exit 1; }
  cmake --build "$work/b" -j 2 --target tamrel tamrel-check >/dev/null
  [ "$("$work/b/src/tamrel" "$sample")" = "crc16=47131" ] || { echo "FAIL: the command"; exit 1; }
  echo "ok: without GoogleTest the commands build and a note says the tests are off"
  ;;
shared)
  cmake -S "$src" -B "$work/b" -DBUILD_SHARED_LIBS=ON -DTAMREL_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/b" -j 2 >"$work/log" 2>&1 || { tail -30 "$work/log"; echo "FAIL: build"; exit 1; }
  bash "$here/install_test.sh" "$work/b"
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac
