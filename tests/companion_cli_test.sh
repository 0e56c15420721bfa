#!/usr/bin/env bash
# Runs tamrel-check and tamrel-stamp as a user would, on the bundled samples
# and on files made here, and checks their streams, statuses and files.
# Usage: companion_cli_test.sh CASE BIN_DIR [EMULATOR...]
# LINE_END (default LF) is the line end the platform's text streams write.
set -u
case_name=$1
bin=$2
shift 2
emulator=("$@")
exe=
[ -e "$bin/tamrel-check.exe" ] && exe=.exe
check=("${emulator[@]}" "$bin/tamrel-check$exe")
stamp=("${emulator[@]}" "$bin/tamrel-stamp$exe")
apply=("${emulator[@]}" "$bin/tamrel-apply$exe")
lint=("${emulator[@]}" "$bin/tamrel-lint$exe")
update=("${emulator[@]}" "$bin/tamrel-update$exe")
diff=("${emulator[@]}" "$bin/tamrel-diff$exe")
nodes=("${emulator[@]}" "$bin/tamrel-nodes$exe")
make=("${emulator[@]}" "$bin/tamrel-make$exe")
line_end=${LINE_END:-$'\n'}
examples=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }
# run COMMAND...: runs with a time limit from inside the scratch folder, so
# that names print as given; sets status and the out and err files.
run() {
  (cd "$work" && timeout 60 "$@" >"$work/out" 2>"$work/err")
  status=$?
}
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1 (stderr: $(cat "$work/err"))"; }
expect_out() {  # expect_out LINE... : standard output, each line with the platform's line end
  : >"$work/expected"
  for l in "$@"; do printf '%s%s' "$l" "$line_end" >>"$work/expected"; done
  cmp -s "$work/expected" "$work/out" ||
    fail "standard output differs: got $(od -c "$work/out" | head -5), expected $(od -c "$work/expected" | head -5)"
}
no_leftovers() {  # only the named files remain in the scratch folder
  local got
  got=$(cd "$work" && ls -A | grep -v -x -e out -e err -e expected | sort | tr '\n' ' ')
  [ "$got" = "$*" ] || fail "files in the folder: '$got', expected '$*'"
}

case $case_name in
lint_samples)
  # The bundled lists lint clean; the hand-edited one has only its stale
  # CRC, which --fix stamps, after which it too lints clean.
  cp "$examples/sample.nodelist" "$examples/edited.nodelist" "$examples/NODELIST.338" "$work/"
  run "${lint[@]}" sample.nodelist NODELIST.338 edited.nodelist
  expect_status 1
  expect_out "edited.nodelist:1:74: error: the header says CRC 47131, the body's is 52882 [crc-mismatch]"
  grep -q "^sample.nodelist: 0 errors, 0 warnings" "$work/err" || fail "no summary for sample.nodelist: $(cat "$work/err")"
  run "${lint[@]}" --fix edited.nodelist
  expect_status 0
  expect_out "edited.nodelist: fixed: header CRC stamped 52882 on 1 line"
  sed '1s/: 47131\r$/: 52882\r/' "$examples/edited.nodelist" >"$work/expected_list"
  cmp -s "$work/edited.nodelist" "$work/expected_list" || fail "the mended file differs from the edited sample with 52882 in its header"
  # Converted to LF line ends on the way in: one fault, found once, that
  # counts every line.
  run bash -c "sed 's/\r\$//' '$examples/sample.nodelist' | \"\$@\" --quiet --ignore=crc-mismatch -" _ "${lint[@]}"
  expect_status 1
  expect_out "-:1:79: error: the line ends in LF alone, not CR LF, here and on $(($(wc -l <"$examples/sample.nodelist") - 1)) more lines [line-end]"
  rm "$work/expected_list"
  ;;
nodes_without_sqlite)
  # SQLite is opened only for --sqlite: on a system without a working one
  # (an empty file where the library would be found) a lookup still works,
  # and --sqlite says why it cannot load it, fails with status 2 and leaves
  # no database behind.
  cp "$examples/sample.nodelist" "$work/"
  mkdir "$work/lib" && : >"$work/lib/$TAMREL_SQLITE_SONAME"
  LD_LIBRARY_PATH=$work/lib run "${nodes[@]}" --sqlite nodes.db sample.nodelist
  expect_status 2
  # The system's own reason, naming the file it found.
  grep -q "^tamrel-nodes: nodes.db: cannot open databases: .*/lib/$TAMREL_SQLITE_SONAME: file too short" "$work/err" ||
    fail "no word of the broken SQLite: $(cat "$work/err")"
  no_leftovers "lib sample.nodelist "
  LD_LIBRARY_PATH=$work/lib run "${nodes[@]}" --json --address 9:901/2 sample.nodelist
  expect_status 0
  grep -q '"address":"9:901/2"' "$work/out" || fail "no lookup without SQLite: $(cat "$work/out")"
  ;;
nodes_formats)
  # The sample in each format a script or a mailer takes, the database
  # loaded twice, and an address's history over three editions given out
  # of order.
  cp "$examples/sample.nodelist" "$examples/NODELIST.338" "$work/"
  run "${nodes[@]}" --csv --address '9:901/*' sample.nodelist
  expect_status 0
  python3 - "$work/out" <<'PY' || fail "CSV read back: $(cat "$work/out")"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
assert len(rows) == 9, len(rows)
r = [x for x in rows if x["address"] == "9:901/2"][0]
assert (r["zone"], r["region"], r["net"], r["node"], r["point"]) == ("9", "90", "901", "2", "0"), r
assert r["name"] == "Copper Kettle" and r["sysop"] == "Rosa Fenn" and r["keyword"] == "", r
assert r["flags"] == "XA,INA:kettle.example.org,IBN", r
assert [x["keyword"] for x in rows][:2] == ["Host", ""], rows
PY
  # A Region numbered like its Zone shares its address: one line.
  { printf ';A Dup Nodelist for Friday, December 11, 2026 -- Day number 345 : 00000\r\n'
    printf 'Zone,7,Z,P,S,-Unpublished-,300,IBN:z.example.org\r\n'
    printf 'Region,7,R,P,S,-Unpublished-,300,IBN:r.example.org\r\n'
    printf ',1,N,P,S,-Unpublished-,300,INA:[2001:db8::1],IBN:24555\r\n'
    printf ',2,No_Host,P,S,-Unpublished-,300,IBN\r\n'; } >"$work/dup.txt"
  run "${nodes[@]}" --binkd dup.txt
  expect_status 0
  expect_out "node 7:7/0@dup z.example.org -" "node 7:7/1@dup [2001:db8::1]:24555 -"
  grep -q '^tamrel-nodes: 1 node carries IBN but gives no host that can be used; not written' "$work/err" ||
    fail "no count of IBN without a host: $(cat "$work/err")"
  run "${nodes[@]}" --binkd --domain fidonet --keyword Pvt sample.nodelist
  expect_status 0
  expect_out "node 9:901/103@fidonet backroom.example.com -"
  if [ "${TAMREL_SQLITE:-1}" = 0 ]; then
    run "${nodes[@]}" --sqlite nodes.db sample.nodelist
    expect_status 2
    grep -q 'this build has no SQLite' "$work/err" || fail "no message: $(cat "$work/err")"
  elif ! command -v sqlite3 >/dev/null; then
    fail "no sqlite3 to look into the database with"
  else
    run "${nodes[@]}" --sqlite nodes.db NODELIST.338 sample.nodelist
    expect_status 0
    expect_out "NODELIST.338: loaded 13 entries into nodes.db" "sample.nodelist: loaded 14 entries into nodes.db"
    run "${nodes[@]}" --sqlite nodes.db sample.nodelist
    expect_status 0
    expect_out "sample.nodelist: already in nodes.db (LanternNet 2026-12-11, CRC 47131); nothing changed"
    [ "$(sqlite3 "$work/nodes.db" "SELECT group_concat(date, ' ') FROM (SELECT date FROM lists ORDER BY date);
      SELECT count(*) FROM nodes WHERE address = '9:901/101';
      SELECT host || ':' || port FROM endpoints JOIN lists ON lists.id = list_id WHERE address = '9:901/2' AND day = 345")" = \
      "2026-12-04 2026-12-11"$'\n'"2"$'\n'"kettle.example.org:24554" ] || fail "the database: $(sqlite3 "$work/nodes.db" .dump | head -20)"
    # Lists given with the history are loaded whole first.
    rm "$work/nodes.db"
    run "${nodes[@]}" --sqlite nodes.db --history 9:901/101 NODELIST.338 sample.nodelist
    expect_status 0
    [ "$(sqlite3 "$work/nodes.db" "SELECT count(*) FROM nodes")" = 27 ] || fail "not every entry loaded with --history"
    run "${nodes[@]}" --sqlite nodes.db --history 9:901/101
    expect_status 0
    expect_out "2026-12-04 9:901/101 appeared: name Orchard Point; location Orrin Falls XX; sysop Lea Sato; phone -Unpublished-; speed 300; flags CM,IBN:orchard.example.org" \
      "2026-12-11 9:901/101 changed flags: CM,IBN:orchard.example.org -> IBN:orchard.example.org"
  fi
  # Three editions: 9:901/5 appears, changes its phone, leaves; 9:901/7
  # appears in the second.
  for week in 1:04:338:1-555-0100 2:11:345:1-555-0199 3:18:352:; do
    IFS=: read -r n day number phone <<<"$week"
    { printf ';A LanternNet Nodelist for Friday, December %s, 2026 -- Day number %s : 00000\r\n' "$day" "$number"
      printf 'Zone,9,Z,P,S,-Unpublished-,300\r\nHost,901,H,P,S,-Unpublished-,300\r\n'
      [ -n "$phone" ] && printf ',5,Five,P,S,%s,300,CM\r\n' "$phone"
      [ "$n" != 1 ] && printf ',7,Seven,P,S,-Unpublished-,300\r\n'; } >"$work/week$n"
  done
  run "${nodes[@]}" --history 9:901/5 week3 week1 week2
  expect_status 0
  expect_out "2026-12-04 9:901/5 appeared: name Five; location P; sysop S; phone 1-555-0100; speed 300; flags CM" \
    "2026-12-11 9:901/5 changed phone: 1-555-0100 -> 1-555-0199" "2026-12-18 9:901/5 left"
  run "${nodes[@]}" --history 9:901/5 --json week2 week3
  expect_status 0
  expect_out '{"date":"2026-12-11","list":"week2","network":"LanternNet","address":"9:901/5","change":"appeared","fields":{"keyword":{"old":null,"new":""},"name":{"old":null,"new":"Five"},"location":{"old":null,"new":"P"},"sysop":{"old":null,"new":"S"},"phone":{"old":null,"new":"1-555-0199"},"speed":{"old":null,"new":"300"},"flags":{"old":null,"new":"CM"}}}' \
    '{"date":"2026-12-18","list":"week3","network":"LanternNet","address":"9:901/5","change":"left","fields":{}}'
  run "${nodes[@]}" --history 9:901/6 week1 week2
  expect_status 1
  # A field's escape sequence (C0, C1 as UTF-8 or as a byte) reaches no
  # terminal: in the history escaped, the line marked; in the table one '?'
  # each.
  { printf ';A LanternNet Nodelist for Friday, December 25, 2026 -- Day number 359 : 00000\r\n'
    printf 'Zone,9,Z,P,S,-Unpublished-,300\r\nHost,901,H,P,S,-Unpublished-,300\r\n'
    printf ',5,Five\033]0;owned\007,P\302\2332J,S\2331m,1-555-0199,300\r\n'; } >"$work/week4"
  run "${nodes[@]}" --history 9:901/5 week2 week4
  expect_status 0
  expect_out "2026-12-11 9:901/5 appeared: name Five; location P; sysop S; phone 1-555-0199; speed 300; flags CM" \
    '\2026-12-25 9:901/5 changed name: Five -> Five\x1b]0;owned\x07; location: P -> P\xc2\x9b2J; sysop: S -> S\x9b1m; flags: CM -> '
  run "${nodes[@]}" -a 9:901/5 week4
  expect_status 0
  expect_out "ADDRESS         KEYWORD SYSTEM                  LOCATION          SYSOP             REACH" \
    "9:901/5                 Five?]0;owned?          P?2J              S?1m              1-555-0199"
  # Another network numbering its own 9:901/5: its editions neither change
  # nor end the LanternNet node's history, over lists and over a database.
  { printf ';A GlowNet Nodelist for Friday, December 11, 2026 -- Day number 345 : 00000\r\n'
    printf 'Zone,9,Z,P,S,-Unpublished-,300\r\nHost,901,H,P,S,-Unpublished-,300\r\n'
    printf ',5,Other,P,S,1-555-0777,300\r\n'; } >"$work/glow"
  run "${nodes[@]}" --history 9:901/5 week1 glow week2
  expect_status 0
  expect_out "2026-12-04 9:901/5@lanternnet appeared: name Five; location P; sysop S; phone 1-555-0100; speed 300; flags CM" \
    "2026-12-11 9:901/5@glownet appeared: name Other; location P; sysop S; phone 1-555-0777; speed 300" \
    "2026-12-11 9:901/5@lanternnet changed phone: 1-555-0100 -> 1-555-0199"
  if [ "${TAMREL_SQLITE:-1}" != 0 ]; then
    rm -f "$work/weeks.db"
    run "${nodes[@]}" --sqlite weeks.db --history 9:901/5 week1 glow week3
    expect_status 0
    expect_out "week1: loaded 3 entries into weeks.db" "glow: loaded 3 entries into weeks.db" "week3: loaded 3 entries into weeks.db" \
      "2026-12-04 9:901/5@lanternnet appeared: name Five; location P; sysop S; phone 1-555-0100; speed 300; flags CM" \
      "2026-12-11 9:901/5@glownet appeared: name Other; location P; sysop S; phone 1-555-0777; speed 300" \
      "2026-12-18 9:901/5@lanternnet left"
    # Without its zone the address is the node of any zone, over a
    # database as over lists, however its numbers are written.
    run "${nodes[@]}" --sqlite weeks.db --history 0901/5.0
    expect_status 0
    expect_out "2026-12-04 9:901/5@lanternnet appeared: name Five; location P; sysop S; phone 1-555-0100; speed 300; flags CM" \
      "2026-12-11 9:901/5@glownet appeared: name Other; location P; sysop S; phone 1-555-0777; speed 300" \
      "2026-12-18 9:901/5@lanternnet left"
    run "${nodes[@]}" --sqlite weeks.db --history 9:901
    expect_status 2
  fi
  # With -a the history is still of its address alone, within what -a
  # takes: every kind of the selection holds.
  run "${nodes[@]}" --history 9:901/5 -a '9:901/*' week1 week2
  expect_status 0
  expect_out "2026-12-04 9:901/5 appeared: name Five; location P; sysop S; phone 1-555-0100; speed 300; flags CM" \
    "2026-12-11 9:901/5 changed phone: 1-555-0100 -> 1-555-0199"
  run "${nodes[@]}" --history 9:901/5 -a 9:901/7 week1 week2
  expect_status 1
  expect_out
  ;;
samples)
  cp "$examples/sample.nodelist" "$examples/edited.nodelist" "$work/"
  run "${check[@]}" sample.nodelist edited.nodelist
  expect_status 1
  expect_out "sample.nodelist: OK 47131" "edited.nodelist: FAILED header 47131, body 52882"
  run "${check[@]}" --quiet sample.nodelist edited.nodelist
  expect_status 1
  expect_out "edited.nodelist: FAILED header 47131, body 52882"
  if [ -n "$exe" ]; then
    # cmd.exe leaves wildcards to the command: the companions expand them,
    # in the order of the names; one that matches nothing stays as typed.
    run "${check[@]}" '*.nodelist' 'none*'
    expect_status 2
    expect_out "edited.nodelist: FAILED header 47131, body 52882" "sample.nodelist: OK 47131"
    grep -q "none\*" "$work/err" || fail "no word of the pattern that matched nothing: $(cat "$work/err")"
    # An option's value is no pattern of files, whatever it matches.
    run "${nodes[@]}" --json -a '*' sample.nodelist
    expect_status 0
    grep -q '"address":"9:9/0"' "$work/out" || fail "-a '*' was not taken as an address pattern: $(cat "$work/err")"
  fi
  # A folder is said to be one, on Windows too.
  mkdir "$work/folder"
  for command in check lint nodes; do
    eval "run \"\${$command[@]}\" folder"
    expect_status 2
    grep -q "folder: Is a directory" "$work/err" || fail "$command: $(cat "$work/err")"
  done
  ;;
standard_input)
  run bash -c "\"\$@\" - <'$examples/sample.nodelist'" _ "${check[@]}"
  expect_status 0
  expect_out "-: OK 47131"
  # Converted to LF line ends on the way: the hint says so.
  run bash -c "sed 's/\r\$//' '$examples/sample.nodelist' | \"\$@\" -" _ "${check[@]}"
  expect_status 1
  expect_out "-: FAILED header 47131, body 8173, matches with CR LF line ends"
  ;;
stamp_round_trip)
  # Stamping the hand-edited sample fixes its header and nothing else; a
  # second stamp finds it right and leaves it alone.
  cp "$examples/edited.nodelist" "$work/list"
  run "${stamp[@]}" list
  expect_status 0
  expect_out "list: stamped 52882"
  sed '1s/: 47131\r$/: 52882\r/' "$examples/edited.nodelist" >"$work/expected_list"
  cmp -s "$work/list" "$work/expected_list" || fail "the stamped file differs from the edited sample with 52882 in its header"
  run "${stamp[@]}" list
  expect_status 0
  expect_out "list: already 52882"
  run "${check[@]}" list
  expect_status 0
  # Through a link the file it names is stamped, and the link stays one.
  mkdir "$work/real"
  cp "$examples/edited.nodelist" "$work/real/edited"
  ln -s real/edited "$work/link"
  run "${stamp[@]}" link
  expect_status 0
  [ -L "$work/link" ] || fail "the link was replaced by a file"
  cmp -s "$work/real/edited" "$work/expected_list" || fail "the file the link names was not stamped"
  rm -r "$work/expected_list" "$work/link" "$work/real"
  no_leftovers "list "
  ;;
awkward_names)
  for name in 'Übersicht Zone 2 ß.nodelist' '节点表.nodelist' '-n' '--json'; do
    cp "$examples/edited.nodelist" "$work/$name"
    run "${stamp[@]}" -- "$name"
    expect_status 0
    expect_out "$name: stamped 52882"
    run "${check[@]}" -- "$name"
    expect_status 0
    expect_out "$name: OK 52882"
    rm -f "$work/$name"
  done
  no_leftovers ""
  if [ -z "$exe" ]; then
    # Outside Windows a backslash is a byte of a file's name, not a folder's
    # end: the diff is named whole (escaped, as names with one are).
    mkdir "$work/in"
    cp "$examples/NODELIST.338" "$examples/sample.nodelist" "$work/"
    run "${diff[@]}" NODELIST.338 sample.nodelist
    expect_status 0
    mv "$work/out" "$work/in/week\\51.dif"
    run "${update[@]}" --dry-run NODELIST.338 in
    expect_status 0
    expect_out '\NODELIST.345: week\\51.dif applied, CRC 47131; would be written to NODELIST.345'
  fi
  ;;
stamp_write_fails)
  # Writing the new contents fails part-way (a file-size limit): the
  # original stays byte for byte and no temporary file is left.
  { head -n 1 "$examples/edited.nodelist"; for i in $(seq 1 400); do
      printf ',%d,Node_%d,Place,Sysop,-Unpublished-,300,CM\r\n' "$i" "$i"; done; } >"$work/big"
  cp "$work/big" "$work/big.orig"
  # SIGXFSZ ignored, or left to end the command: either way the write
  # fails and is reported.
  for ignore in "trap '' XFSZ" ":"; do
    (cd "$work" && ulimit -f 8 && eval "$ignore" && timeout 60 "${stamp[@]}" big >"$work/out" 2>"$work/err")
    status=$?
    expect_status 2
    grep -q '^tamrel-stamp: big: cannot write' "$work/err" || fail "no message naming the file: $(cat "$work/err")"
    cmp -s "$work/big" "$work/big.orig" || fail "the original changed"
    no_leftovers "big big.orig "
  done
  ;;
stamp_refuses)
  # What could not be written in place is refused at once, before anything
  # reads it: a FIFO nobody writes, a device that never ends, a read-only
  # file (root included).
  mkfifo "$work/fifo"
  cp "$examples/edited.nodelist" "$work/read-only"
  chmod 0444 "$work/read-only"
  for target in fifo /dev/zero; do
    run "${stamp[@]}" "$target"
    expect_status 2
    grep -q "^tamrel-stamp: $target: not a regular file" "$work/err" || fail "no message: $(cat "$work/err")"
  done
  run "${stamp[@]}" read-only
  expect_status 2
  grep -q '^tamrel-stamp: read-only: Permission denied' "$work/err" || fail "no message: $(cat "$work/err")"
  run "${lint[@]}" --fix read-only
  expect_status 2
  grep -q '^tamrel-lint: read-only: Permission denied' "$work/err" || fail "lint --fix: $(cat "$work/err")"
  cmp -s "$work/read-only" "$examples/edited.nodelist" || fail "the read-only file changed"
  no_leftovers "fifo read-only "
  ;;
apply_week)
  # The README's week: last week's list and this week's packed diff give
  # the bundled sample, byte for byte. Builds without ZIP support
  # (TAMREL_ZIP=0 from the build) say so.
  cp "$examples/NODELIST.338" "$examples/NODEDIFF.Z45" "$work/"
  run "${apply[@]}" NODELIST.338 NODEDIFF.Z45
  if [ "${TAMREL_ZIP:-1}" = 0 ]; then
    expect_status 2
    grep -q 'archives are not supported in this build' "$work/err" || fail "no message: $(cat "$work/err")"
    no_leftovers "NODEDIFF.Z45 NODELIST.338 "
  else
    expect_status 0
    expect_out "NODELIST.345: OK 47131"
    cmp -s "$work/NODELIST.345" "$examples/sample.nodelist" || fail "NODELIST.345 is not the sample"
    run "${apply[@]}" NODELIST.345 NODEDIFF.Z45 -o again
    expect_status 3
    if [ -z "$exe" ]; then
      # The file standard input reads is an input too. (Wine tells nothing
      # of the file behind a redirected standard input.)
      run bash -c "\"\$@\" -o NODELIST.338 - NODEDIFF.Z45 <NODELIST.338" _ "${apply[@]}"
      expect_status 2
      grep -q 'NODELIST.338: is an input; the new list must go elsewhere' "$work/err" || fail "no message: $(cat "$work/err")"
      cmp -s "$work/NODELIST.338" "$examples/NODELIST.338" || fail "the list read from standard input was replaced"
    fi
    no_leftovers "NODEDIFF.Z45 NODELIST.338 NODELIST.345 "
  fi
  ;;
input_kinds)
  # Every operand kind against every command: a named file, a pipe, a FIFO
  # and standard input, plain and archived. Each is read once, so all of
  # them work; what must be replaced (stamp) must be a regular file.
  if [ "${TAMREL_ZIP:-1}" = 0 ]; then
    echo "ok [$case_name]: skipped, this build reads no archives"
    exit 0
  fi
  cp "$examples/"* "$work/"
  (cd "$work" && bsdtar --format zip -cf NODELIST.Z45 --options zip:compression=deflate \
     -s ',sample.nodelist,NODELIST.345,' sample.nodelist) || fail "bsdtar"
  # as KIND FILE: how to hand FILE over, for bash -c; a FIFO gets a writer.
  as() {
    case $1 in
    file) printf '%s' "$2" ;;
    pipe) printf '<(cat %s)' "$2" ;;
    fifo) rm -f "$work/fifo"; mkfifo "$work/fifo"; (cat "$work/$2" >"$work/fifo" &) >/dev/null 2>&1; printf fifo ;;
    stdin) printf -- '- <%s' "$2" ;;
    esac
  }
  in_work() { run bash -c "cd '$work' && $*"; }
  # Under wine, bash's /dev/fd/N names mean nothing to the Windows program.
  kinds="file stdin"
  [ -z "$exe" ] && kinds="$kinds pipe fifo"
  for kind in $kinds; do
    in_work "$(printf '%q ' "${check[@]}")" "$(as $kind sample.nodelist)"
    expect_status 0
    grep -q ': OK 47131' "$work/out" || fail "check, $kind list: $(cat "$work/out" "$work/err")"
    in_work "$(printf '%q ' "${check[@]}")" "$(as $kind NODELIST.Z45)"
    expect_status 0
    grep -q ':NODELIST.345: OK 47131' "$work/out" || fail "check, $kind archive: $(cat "$work/out" "$work/err")"
    in_work "$(printf '%q ' "${check[@]}")" "$(as $kind NODEDIFF.Z45)"
    expect_status 2
    grep -q 'is a nodediff, not a nodelist' "$work/err" || fail "check, $kind diff: $(cat "$work/err")"
    rm -f "$work/NEW"
    in_work "$(printf '%q ' "${apply[@]}")" -o NEW "$(as $kind NODELIST.338)" NODEDIFF.Z45
    expect_status 0
    cmp -s "$work/NEW" "$examples/sample.nodelist" || fail "apply, $kind list: $(cat "$work/err")"
    rm -f "$work/NEW"
    in_work "$(printf '%q ' "${apply[@]}")" -o NEW NODELIST.338 "$(as $kind NODEDIFF.Z45)"
    expect_status 0
    cmp -s "$work/NEW" "$examples/sample.nodelist" || fail "apply, $kind diff: $(cat "$work/err")"
    if [ "$kind" != file ]; then
      # No writer for the FIFO here: the refusal must not wait for one.
      if [ "$kind" = fifo ]; then rm -f "$work/fifo"; mkfifo "$work/fifo"; arg=fifo; else arg=$(as $kind edited.nodelist); fi
      in_work "$(printf '%q ' "${stamp[@]}")" "$arg"
      expect_status 2
      grep -q 'only a regular file can be stamped\|standard input cannot be stamped' "$work/err" ||
        fail "stamp, $kind: $(cat "$work/err")"
    fi
  done
  rm -f "$work/fifo"
  # An encrypted member is named as one, and nothing more is said.
  printf 'secret\r\n' >"$work/S.TXT"
  (cd "$work" && bsdtar --format zip --options zip:encryption=zipcrypt --passphrase x -cf ENC.ZIP S.TXT) ||
    fail "bsdtar"
  for command in check lint; do
    eval "cmd=(\"\${$command[@]}\")"
    run "${cmd[@]}" ENC.ZIP
    expect_status 2
    [ "$(tr -d '\r' <"$work/err")" = "tamrel-$command: ENC.ZIP:S.TXT: the member is encrypted" ] ||
      fail "$command, encrypted member: $(cat "$work/err")"
  done
  # A tar cut inside its second member's header, as it is and compressed:
  # the first member is checked, and the archive is called damaged, not
  # whole.
  (cd "$work" && bsdtar --format ustar -cf TWO.TAR sample.nodelist edited.nodelist) || fail "bsdtar"
  size=$(wc -c <"$work/sample.nodelist")
  head -c $((512 + (size + 511) / 512 * 512 + 100)) "$work/TWO.TAR" >"$work/CUT.TAR"
  gzip -c "$work/CUT.TAR" >"$work/CUT.TGZ"
  (cd "$work" && bsdtar --format zip -cf CUT.ZIP CUT.TAR) || fail "bsdtar"
  for kind in file stdin; do
    for cut in CUT.TAR CUT.TGZ CUT.ZIP; do
      in_work "$(printf '%q ' "${check[@]}")" "$(as $kind $cut)"
      expect_status 2
      grep -q ':sample.nodelist: OK 47131' "$work/out" && grep -q 'damaged archive: Truncated tar archive' "$work/err" ||
        fail "check, $kind $cut cut in a header: $(cat "$work/out" "$work/err")"
    done
    in_work "$(printf '%q ' "${lint[@]}")" "$(as $kind CUT.TGZ)"
    expect_status 2
    grep -q 'damaged archive: Truncated tar archive' "$work/err" || fail "lint, $kind tgz cut in a header: $(cat "$work/err")"
  done
  if [ -z "$exe" ]; then
    # A member named in UTF-8 keeps its name, whatever the locale.
    cp "$examples/sample.nodelist" "$work/NODELIST.café"
    (cd "$work" && LC_ALL=C.UTF-8 bsdtar --format zip -cf U8.ZIP NODELIST.café) || fail "bsdtar"
    run env LC_ALL=C "${check[@]}" U8.ZIP
    expect_status 0
    expect_out "U8.ZIP:NODELIST.café: OK 47131"
    # Binary bytes no archive format claims, arriving without end: judged
    # from their first bytes, not kept (up to 2 GiB) to be read twice.
    in_work "yes \$'\\x01binary' | $(printf '%q ' "${apply[@]}") -o NEW - NODEDIFF.Z45"
    expect_status 3
    grep -q 'is not a diff of -' "$work/err" || fail "apply, endless binary pipe: $(cat "$work/err")"
    # A short list with a control byte near its start, through a pipe: no
    # archive claims it, and it is still judged as the list it is.
    printf ';A Net Nodelist for Friday, December 11, 2026 -- Day number 345 : 00000\r\n,1,N,L,S,1-2,300,\001CM\r\n\032' \
      >"$work/ctl.txt"
    in_work "cat ctl.txt | $(printf '%q ' "${check[@]}") -"
    expect_status 1
    expect_out "-: FAILED header 0, body 62895"
    if [ -z "${emulator[*]}" ]; then
      # A ZIP member of no stated size (written with a data descriptor)
      # that inflates past 1 GiB, passed over after its first bytes: the
      # rest is counted as it is unpacked to reach the list after it, and
      # the archive refused.
      python3 - "$work/BOMB.ZIP" "$examples/sample.nodelist" <<'PY' || fail "python: the ZIP"
import io, sys, zipfile
class Stream(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(sys.argv[1], "wb") as raw, zipfile.ZipFile(Stream(raw), "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("ZEROS.BIN", "w") as m:
        block = bytes(1 << 20)
        for _ in range(1100): m.write(block)
    z.write(sys.argv[2], "NODELIST.345")
PY
      run "${check[@]}" BOMB.ZIP
      expect_status 2
      grep -q '^tamrel-check: BOMB.ZIP: member ZEROS.BIN unpacks to more than any nodelist (1 GiB)' "$work/err" ||
        fail "check, a ZIP member of no stated size past 1 GiB: $(cat "$work/out" "$work/err")"
      rm -f "$work/BOMB.ZIP"
      # Such a member that is itself an archive is read through, and the
      # members after it are still reached.
      python3 - "$work/NEST.ZIP" "$examples/sample.nodelist" <<'PY' || fail "python: the ZIP"
import io, sys, zipfile
class Stream(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[2], "NODELIST.345")
with open(sys.argv[1], "wb") as raw, zipfile.ZipFile(Stream(raw), "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("NODELIST.Z45", "w") as m: m.write(inner.getvalue())
    with z.open("LATER.345", "w") as m: m.write(open(sys.argv[2], "rb").read())
PY
      run "${check[@]}" NEST.ZIP
      expect_status 0
      expect_out "NEST.ZIP:NODELIST.Z45:NODELIST.345: OK 47131" "NEST.ZIP:LATER.345: OK 47131"
    fi
    # Started without standard input: '-' is the closed stream it is, not
    # the first file opened, which took its number.
    for order in "NODELIST.338 -" "- NODEDIFF.Z45"; do
      in_work "$(printf '%q ' "${apply[@]}") -o NEW $order <&-"
      expect_status 2
      grep -q '^tamrel-apply: -: Bad file descriptor' "$work/err" || fail "apply $order, no standard input: $(cat "$work/err")"
    done
  fi
  ;;
update_week)
  # The README's week found by tamrel-update in an inbound folder, then
  # nothing more to do; its temporary files never stay.
  mkdir "$work/lists" "$work/inbound"
  cp "$examples/NODELIST.338" "$work/lists/"
  cp "$examples/NODEDIFF.Z45" "$work/inbound/"
  run "${update[@]}" lists/NODELIST.338 inbound
  if [ "${TAMREL_ZIP:-1}" = 0 ]; then
    expect_status 2
  else
    expect_status 0
    expect_out "NODELIST.345: NODEDIFF.Z45:NODEDIFF.345 applied, CRC 47131; written to lists/NODELIST.345"
    cmp -s "$work/lists/NODELIST.345" "$examples/sample.nodelist" || fail "NODELIST.345 is not the sample"
    run "${update[@]}" lists/NODELIST.345 inbound
    expect_status 0
    expect_out "lists/NODELIST.345: up to date"
    # Keeping one list removes LIST and the older one, and a stale edition
    # under the new name in LIST's folder, which the run reads too, is
    # replaced: all files the run has held open, which Windows neither
    # removes nor renames over. The folder's name is not ASCII.
    mkdir "$work/fidö"
    cp "$examples/NODELIST.338" "$work/fidö/"
    for day in '20, 2026 -- Day number 324:345' '27, 2026 -- Day number 331:331'; do
      sed "1s/December 4, 2026 -- Day number 338/November ${day%:*}/" "$examples/NODELIST.338" >"$work/fidö/NODELIST.${day#*:}"
    done
    run "${update[@]}" --keep 1 fidö/NODELIST.338 inbound
    expect_status 0
    grep -q 'written to fidö/NODELIST.345' "$work/out" || fail "not written: $(cat "$work/out" "$work/err")"
    cmp -s "$work/fidö/NODELIST.345" "$examples/sample.nodelist" || fail "fidö/NODELIST.345 is not the sample"
    [ "$(ls "$work/fidö")" = NODELIST.345 ] || fail "fidö holds $(ls "$work/fidö" | tr '\n' ' ')"
    rm -r "$work/fidö"
    if [ -n "$exe" ]; then
      # A drive alone is its current folder (here, this one), where the
      # list's folder is searched and the new list goes.
      cp "$examples/NODELIST.338" "$examples/NODEDIFF.Z45" "$work/"
      run "${update[@]}" --dry-run Z:NODELIST.338
      expect_status 0
      expect_out "NODELIST.345: NODEDIFF.Z45:NODEDIFF.345 applied, CRC 47131; would be written to Z:NODELIST.345"
      rm "$work/NODELIST.338" "$work/NODEDIFF.Z45"
    fi
    if [ -z "$exe" ]; then
      # A diff whose name holds a line end cannot forge a line of output:
      # the name is escaped, and the line it lies in marked.
      rm "$work/lists/NODELIST.345"
      mv "$work/inbound/NODEDIFF.Z45" "$work/inbound/NODEDIFF"$'\n'"OK.Z45"
      run "${update[@]}" --dry-run lists/NODELIST.338 inbound
      expect_status 0
      expect_out '\NODELIST.345: NODEDIFF\nOK.Z45:NODEDIFF.345 applied, CRC 47131; would be written to lists/NODELIST.345'
      mv "$work/inbound/NODEDIFF"$'\n'"OK.Z45" "$work/inbound/NODEDIFF.Z45"
      # Two runs at once that keep two lists both remove last week's but
      # one: whichever comes second finds it gone, which is no failure.
      for round in $(seq 20); do
        rm -f "$work/lists/NODELIST.345"
        sed '1s/December 4, 2026 -- Day number 338/November 27, 2026 -- Day number 331/' \
          "$examples/NODELIST.338" >"$work/lists/NODELIST.331"
        (cd "$work" && "${update[@]}" --keep 2 lists/NODELIST.338 inbound >"$work/a.out" 2>"$work/a.err") &
        a=$!
        (cd "$work" && "${update[@]}" --keep 2 lists/NODELIST.338 inbound >"$work/b.out" 2>"$work/b.err") &
        b=$!
        wait "$a"; first=$?
        wait "$b"; second=$?
        [ "$first$second" = 00 ] || fail "round $round of two runs at once: statuses $first and $second: $(cat "$work/a.err" "$work/b.err")"
        [ ! -e "$work/lists/NODELIST.331" ] || fail "round $round: last week's but one was left"
      done
      rm -f "$work"/a.* "$work"/b.*
    fi
  fi
  [ -z "$(find "$work" -name '*.tamrel-*')" ] || fail "a temporary file was left"
  ;;
diff_week)
  # The README's week the other way: the diff from last week's list to the
  # sample, packed, gives the sample back through tamrel-apply; the
  # hand-edited sample is refused, and nothing is left behind.
  cp "$examples/NODELIST.338" "$work/"
  cp "$examples/sample.nodelist" "$work/NODELIST.345"
  run "${diff[@]}" NODELIST.338 NODELIST.345
  expect_status 0
  cp "$work/out" "$work/plain"
  # Standard output carries the diff's own CR LF, not a text stream's CR CR LF.
  run "${apply[@]}" NODELIST.338 plain -o NEW
  expect_status 0
  cmp -s "$work/NEW" "$examples/sample.nodelist" || fail "the diff on standard output did not give back the sample"
  rm -f "$work/NEW"
  if [ "${TAMREL_ZIP:-1}" != 0 ]; then
    # A compressed single file is the list itself.
    gzip -c "$work/NODELIST.345" >"$work/new.gz"
    run "${diff[@]}" NODELIST.338 new.gz
    expect_status 0
    cmp -s "$work/out" "$work/plain" || fail "the diff to a gzipped list differs: $(cat "$work/err")"
    rm -f "$work/new.gz"
  fi
  if [ -z "$exe" ]; then
    # Standard input's file is an input too: -o may not replace it. (Wine
    # tells nothing of the file behind a redirected standard input.)
    run bash -c "\"\$@\" -o NODELIST.338 - NODELIST.345 <NODELIST.338" _ "${diff[@]}"
    expect_status 2
    grep -q 'NODELIST.338: is an input; the diff must go elsewhere' "$work/err" || fail "no message: $(cat "$work/err")"
    cmp -s "$work/NODELIST.338" "$examples/NODELIST.338" || fail "the list read from standard input was replaced"
  fi
  run "${diff[@]}" --zip -o - NODELIST.338 NODELIST.345
  if [ "${TAMREL_ZIP_WRITE:-1}" != 0 ]; then
    expect_status 0
    cp "$work/out" "$work/piped.zip"
    [ ! -e "$work/NODEDIFF.Z45" ] || fail "--zip -o - wrote NODEDIFF.Z45 rather than standard output"
  fi
  run "${diff[@]}" --zip NODELIST.338 NODELIST.345
  if [ "${TAMREL_ZIP_WRITE:-1}" = 0 ]; then
    expect_status 2
    grep -q 'ZIP archives are not supported in this build' "$work/err" || fail "no message: $(cat "$work/err")"
    run "${apply[@]}" NODELIST.338 plain -o NEW
  else
    expect_status 0
    expect_out
    cmp -s "$work/piped.zip" "$work/NODEDIFF.Z45" || fail "the archive on standard output differs from NODEDIFF.Z45"
    rm -f "$work/piped.zip"
    if [ "${TAMREL_ZIP:-1}" = 0 ]; then
      run "${apply[@]}" NODELIST.338 plain -o NEW
    else
      run "${apply[@]}" NODELIST.338 NODEDIFF.Z45 -o NEW
    fi
  fi
  expect_status 0
  cmp -s "$work/NEW" "$examples/sample.nodelist" || fail "the diff did not give back the sample"
  rm -f "$work/NEW" "$work/NODEDIFF.Z45"
  cp "$examples/edited.nodelist" "$work/NODELIST.345"
  run "${diff[@]}" -o NODEDIFF.345 NODELIST.338 NODELIST.345
  expect_status 1
  grep -q 'NODELIST.345: does not match its header: header 47131, body 52882; stamp it first' "$work/err" ||
    fail "no message: $(cat "$work/err")"
  no_leftovers "NODELIST.338 NODELIST.345 plain "
  ;;
make_week)
  # The sample's zone as the master's one segment, its notes as the
  # copyright: a week made, checked by tamrel-check, then a week with a
  # refused submission, a --test run that changes nothing, and a bad date.
  mkdir -p "$work/master" "$work/inbound"
  sed -n '2,8p' "$examples/sample.nodelist" >"$work/cpyright.txt"
  sed -n '9,$p' "$examples/sample.nodelist" | tr -d '\032' >"$work/master/zone9"
  printf 'name = "LanternNet"\nmaster = "master"\nsubmissions = ["inbound"]\ncopyright = "cpyright.txt"\noutput = "lists"\narchive = "none"\n' >"$work/tamrel-make.toml"
  run "${make[@]}" --date 2026-12-11
  expect_status 0
  crc=$(sed -n '1s/.*: \([0-9]*\)\r$/\1/p' "$work/lists/NODELIST.345")
  expect_out "lists/NODELIST.345: OK $crc, 27 lines, 0 parts new"
  run "${check[@]}" lists/NODELIST.345
  expect_status 0
  printf 'Region,5,Wrong,Place,Sysop,-Unpublished-,300\r\n' >"$work/inbound/r5"
  run "${make[@]}" --test --date 2026-12-18
  expect_status 1
  [ -e "$work/inbound/r5" ] && [ ! -e "$work/lists/NODELIST.352" ] || fail "--test wrote or moved a file"
  run "${make[@]}" -q --date 2026-12-18
  expect_status 1
  expect_out "inbound/r5: refused (region 5): the wrong level: region 5 is no part of what is made here"
  [ -e "$work/lists/bad/r5" ] && [ -e "$work/lists/NODEDIFF.352" ] || fail "no bad/r5 or no diff"
  run "${make[@]}" --date 2026-13-01
  expect_status 2
  # The configuration through a pipe, read as a stream: its paths absolute,
  # or as written, from the current folder (a pipe has no folder).
  if [ -z "$exe" ]; then
    run "${make[@]}" --test --date 2026-12-18 <(sed -E "/^(master|submissions|copyright|output) /s|\"|\"$work/|" "$work/tamrel-make.toml")
    expect_status 0
    run "${make[@]}" --test --date 2026-12-18 <(cat "$work/tamrel-make.toml")
    expect_status 0
  fi
  ;;
out_of_memory)
  # Memory that runs out is trouble like any other: a message and status 2,
  # not an abort, and the file being mended stays as it was with nothing
  # beside it. The lists are larger than all the memory allowed.
  yes ',1,Node,Place,Sysop,-Unpublished-,300,CM' | head -c 40000000 >"$work/big"
  cp "$work/big" "$work/big.orig"
  for name in tamrel-diff tamrel-lint; do
    if [ "$name" = tamrel-diff ]; then command=("${diff[@]}" big big.orig); else command=("${lint[@]}" --fix big); fi
    (cd "$work" && ulimit -v 30000 && timeout 60 "${command[@]}" >"$work/out" 2>"$work/err")
    status=$?
    expect_status 2
    grep -qx "$name: Cannot allocate memory" "$work/err" || fail "$name: no message: $(cat "$work/err")"
    cmp -s "$work/big" "$work/big.orig" || fail "$name: the file changed"
    no_leftovers "big big.orig "
  done
  ;;
without_threads)
  # On a system that gives no thread (every pthread_create refused), what
  # was meant for one is done on the caller's: --sqlite inserts each run of
  # entries there, tamrel-make deflates the list's parts there, and what
  # they write is what they write with threads.
  [ -n "${TAMREL_NO_THREADS:-}" ] || { fail "no library that refuses threads"; exit 1; }
  mkdir -p "$work/master"
  awk 'BEGIN { printf "Zone,9,Lantern_Zone,Orrin_Falls_XX,Lea_Sato,-Unpublished-,300,CM\r\n";
               for (n = 1; n <= 3; n++) {
                 printf "Host,%d,Net_%d,Orrin_Falls_XX,Lea_Sato,-Unpublished-,300,CM\r\n", 900 + n, n;
                 for (i = 1; i <= 9000; i++)
                   printf ",%d,Node_%d_%d,Orrin_Falls_XX,Sysop_%d,-Unpublished-,300,CM,IBN:n%d.example.org\r\n", i, n, i, i, i } }' \
    >"$work/master/zone9"
  sed -n '2,8p' "$examples/sample.nodelist" >"$work/cpyright.txt"
  printf 'name = "LanternNet"\nmaster = "master"\ncopyright = "cpyright.txt"\noutput = "%s"\narchive = "%s"\n' \
    threads "$([ "${TAMREL_ZIP_WRITE:-1}" = 1 ] && echo zip || echo none)" >"$work/threads.toml"
  sed 's/"threads"/"alone"/' "$work/threads.toml" >"$work/alone.toml"
  run "${make[@]}" --date 2026-12-11 threads.toml
  expect_status 0
  LD_PRELOAD=$TAMREL_NO_THREADS run "${make[@]}" --date 2026-12-11 alone.toml
  expect_status 0
  diff -r "$work/threads" "$work/alone" >/dev/null || fail "tamrel-make without threads wrote other files: $(ls -l "$work/threads" "$work/alone")"
  [ "$(ls "$work/alone" | wc -l)" -ge 1 ] || fail "tamrel-make without threads wrote nothing"
  if [ "${TAMREL_SQLITE:-1}" != 0 ] && command -v sqlite3 >/dev/null; then
    run "${nodes[@]}" --sqlite threads.db threads/NODELIST.345
    expect_status 0
    LD_PRELOAD=$TAMREL_NO_THREADS run "${nodes[@]}" --sqlite alone.db threads/NODELIST.345
    expect_status 0
    expect_out "threads/NODELIST.345: loaded 27004 entries into alone.db"
    for table in nodes endpoints; do
      [ "$(sqlite3 "$work/threads.db" "SELECT * FROM $table ORDER BY rowid" | md5sum)" = \
        "$(sqlite3 "$work/alone.db" "SELECT * FROM $table ORDER BY rowid" | md5sum)" ] ||
        fail "--sqlite without threads loaded other $table"
    done
  fi
  ;;
results_undeliverable)
  run bash -c "\"\$@\" '$examples/sample.nodelist' >/dev/full" _ "${check[@]}"
  expect_status 2
  grep -q 'cannot write the results' "$work/err" || fail "no message: $(cat "$work/err")"
  cp "$examples/NODELIST.338" "$examples/sample.nodelist" "$work/"
  run bash -c "\"\$@\" NODELIST.338 sample.nodelist >/dev/full" _ "${diff[@]}"
  expect_status 2
  grep -q 'cannot write the results' "$work/err" || fail "no message: $(cat "$work/err")"
  for option in --help --version; do
    run bash -c "\"\$@\" $option >/dev/full" _ "${check[@]}"
    expect_status 2
    grep -q 'cannot write the results' "$work/err" || fail "$option: no message: $(cat "$work/err")"
  done
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "ok [$case_name]"
