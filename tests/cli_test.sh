#!/usr/bin/env bash
# Runs the built command as a user would and checks its streams byte for byte
# and its exit status. Usage: cli_test.sh CASE TAMREL [EMULATOR...]
# LINE_END (default LF) is the line end the platform's text streams write.
set -u
case_name=$1
shift
cmd=("$@")
line_end=${LINE_END:-$'\n'}
sample=$(dirname "$0")/../examples/sample.nodelist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run ARGS...: runs the command with a time limit; sets status, out, err files.
run() {
  timeout 20 "${cmd[@]}" "$@" >"$work/out" 2>"$work/err"
  status=$?
}
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
expect_stream() {  # expect_stream out|err EXPECTED-BYTES
  printf '%s' "$2" >"$work/expected"
  cmp -s "$work/expected" "$work/$1" ||
    fail "standard $1 differs: got $(od -c "$work/$1" | head -5), expected $(od -c "$work/expected" | head -5)"
}
# body_file NAME BYTES: a nodelist with a short header and the given body.
body_file() { printf 'HEADER\r\n%b' "$2" >"$work/$1"; }

case $case_name in
usage)
  run
  expect_status 1
  expect_stream out ""
  expect_stream err "Tamrel 1.0 -- Nodelist CRC Check Utility${line_end}${line_end}Usage: tamrel nodelist-file${line_end}${line_end}Tamrel calculates the real crc16 that is expected${line_end}for a given file. This is useful when editing or${line_end}creating nodelists manually.${line_end}"
  ;;
missing_file)
  run "$work/no such file"
  expect_status 1
  expect_stream out ""
  expect_stream err ""
  ;;
directory)
  mkdir "$work/dir"
  run "$work/dir"
  expect_status 1
  expect_stream out ""
  expect_stream err ""
  ;;
extra_arguments)
  body_file one 'abc'
  run "$work/one" "$work/missing" --help
  expect_status 0
  expect_stream out "crc16=40406${line_end}"
  expect_stream err ""
  ;;
plain_decimal)
  for pair in '\x6C\xFA:18' '\x84\xCF:65535' '\x88\x10:32768' ':0' '\x1A\x84\xCF:0'; do
    body_file value "${pair%%:*}"
    run "$work/value"
    expect_status 0
    expect_stream out "crc16=${pair##*:}${line_end}"
    expect_stream err ""
  done
  ;;
sample_header)
  # The bundled sample carries its own CRC at the end of its first line.
  run "$sample"
  expect_status 0
  carried=$(head -n 1 "$sample" | tr -d '\r' | sed 's/.*: *//')
  expect_stream out "crc16=$((10#$carried))${line_end}"
  ;;
empty_path)
  run ""
  expect_status 1
  expect_stream out ""
  expect_stream err ""
  ;;
path_too_long)
  # Far past PATH_MAX: refused by the system, reported like any unopenable file.
  run "$work/$(printf 'a%.0s' $(seq 1 5000))"
  expect_status 1
  expect_stream out ""
  expect_stream err ""
  ;;
awkward_names | non_utf8_name)
  # Spaces, a leading dash, letters beyond ASCII and (where names are bytes)
  # bytes that are not UTF-8 are all just names.
  names=('with  two spaces.nodelist' '-n' '--help' 'Übersicht Zone 2 ß.nodelist' '节点表 ノード Узлы.nodelist')
  [ "$case_name" = non_utf8_name ] && names=($'\xff\xfe latin1 \xe9.nodelist')
  for name in "${names[@]}"; do
    body_file "$name" 'abc'
    (cd "$work" && timeout 20 "${cmd[@]}" "$name" >"$work/out" 2>"$work/err")
    status=$?
    expect_status 0
    expect_stream out "crc16=40406${line_end}"
    expect_stream err ""
  done
  ;;
fifo_with_writer)
  mkfifo "$work/fifo"
  printf 'HEADER\r\nabc\x1a ignored' >"$work/fifo" &
  run "$work/fifo"
  wait
  expect_status 0
  expect_stream out "crc16=40406${line_end}"
  ;;
stdin_pipe)
  # /dev/stdin fed by a pipe: a body longer than any read block.
  { printf 'HEADER\r\n'; head -c 3000000 /dev/zero | tr '\0' 'x'; } >"$work/long"
  expected=$("${cmd[@]}" "$work/long")
  status=$?
  expect_status 0
  cat "$work/long" | timeout 20 "${cmd[@]}" /dev/stdin >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_stream out "$expected${line_end}"
  expect_stream err ""
  ;;
stdout_full)
  timeout 20 "${cmd[@]}" "$sample" >/dev/full 2>"$work/err"
  status=$?
  expect_status 1
  ;;
stdout_closed)
  timeout 20 "${cmd[@]}" "$sample" >&- 2>"$work/err"
  status=$?
  expect_status 1
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "ok [$case_name]"
