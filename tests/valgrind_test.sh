#!/usr/bin/env bash
# Runs the command under valgrind memcheck and fails on any memory error, any
# leak or any file descriptor the command opened and left open.
# Usage: valgrind_test.sh CASE BIN_DIR
set -u
case_name=$1 bin=$2
examples=$(cd "$(dirname "$0")/../examples" && pwd)
sample=$examples/sample.nodelist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/empty"
mkdir "$work/dir"

cp "$examples/edited.nodelist" "$work/edited"
printf ';A no field\r\nbody\r\n' >"$work/nofield"
{ head -n 1 "$examples/NODELIST.338"; printf 'D1\r\nX2\r\n'; } >"$work/baddiff"
# An infopack: the list, the same list packed once more, a document.
(cd "$work" && cp "$sample" NODELIST.345 && printf 'LanternNet\r\n' >FILE_ID.DIZ &&
  bsdtar --format zip -cf INNER.Z45 NODELIST.345 && bsdtar --format zip -cf pack NODELIST.345 INNER.Z45 FILE_ID.DIZ &&
  bsdtar --format zip -cf old.zip -C "$examples" NODELIST.338) || { echo "FAIL: bsdtar"; exit 1; }
# A master of one segment (the sample's zone) and a week's submission
# from the wrong level, for tamrel-make; its zip archives too.
mkdir "$work/master" "$work/inbound"
sed -n '9,$p' "$sample" | tr -d '\032' >"$work/master/zone9"
printf 'Region,5,Wrong,Place,Sysop,-Unpublished-,300\r\n' >"$work/inbound/r5"
printf 'name = "LanternNet"\nmaster = "master"\nsubmissions = ["inbound"]\noutput = "lists"\n' >"$work/make.toml"
input=/dev/null
case $case_name in
success) command=tamrel args=("$sample") expected=0 ;;
empty_file) command=tamrel args=("$work/empty") expected=0 ;;
missing_file) command=tamrel args=("$work/missing") expected=1 ;;
directory) command=tamrel args=("$work/dir") expected=1 ;;
no_argument) command=tamrel args=() expected=1 ;;
check_files) command=tamrel-check args=(--json "$sample" "$work/edited" "$work/missing" "$work/dir") expected=2 ;;
check_stdin) command=tamrel-check args=(-) input=$sample expected=0 ;;
check_usage) command=tamrel-check args=(--bogus) expected=2 ;;
stamp_files) command=tamrel-stamp args=("$work/edited" "$work/nofield" "$work/missing" -) expected=2 ;;
apply_zip) command=tamrel-apply args=(-o "$work/new" "$examples/NODELIST.338" "$examples/NODEDIFF.Z45") expected=0 ;;
check_archive_stdin) command=tamrel-check args=(--json -) input=$work/pack expected=0 ;;
apply_archive_stdin) command=tamrel-apply args=(-o "$work/new" - "$examples/NODEDIFF.Z45") input=$work/old.zip expected=0 ;;
apply_malformed) command=tamrel-apply args=(-o "$work/new" "$examples/NODELIST.338" "$work/baddiff") expected=2 ;;
lint_files) command=tamrel-lint args=(--json "$sample" "$work/edited" "$work/baddiff" "$work/missing" "$work/dir") expected=2 ;;
lint_fix) command=tamrel-lint args=(--fix "$work/edited" "$work/nofield") expected=1 ;;
update_zip) command=tamrel-update args=(-o "$work" "$examples/NODELIST.338" "$examples/NODEDIFF.Z45") expected=0 ;;
update_bad_diff) command=tamrel-update args=(-o "$work" "$examples/NODELIST.338" "$work/baddiff") expected=1 ;;
diff_zip) command=tamrel-diff args=(--zip -o "$work/diff.zip" "$examples/NODELIST.338" "$sample") expected=0 ;;
diff_unstamped) command=tamrel-diff args=(-o "$work/diff" "$examples/NODELIST.338" "$work/edited") expected=1 ;;
nodes_json) command=tamrel-nodes args=(--json "$sample" "$work/pack" "$work/missing") expected=2 ;;
nodes_sqlite) command=tamrel-nodes args=(--sqlite "$work/nodes.db" "$examples/NODELIST.338" "$sample") expected=0 ;;
nodes_history) command=tamrel-nodes args=(--history 9:901/1 "$sample" "$examples/NODELIST.338") expected=0 ;;
make_week) command=tamrel-make args=(--date 2026-12-11 "$work/make.toml") expected=1 ;;
*) echo "unknown case $case_name"; exit 2 ;;
esac

valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
  --track-fds=yes --log-file="$work/log" "$bin/$command" "${args[@]}" <"$input" >/dev/null 2>&1
status=$?
failed=0
if [ "$status" -ne "$expected" ]; then
  echo "FAIL [$case_name]: status $status, expected $expected (99: valgrind found errors)"
  failed=1
fi
# Descriptors open at exit that the process did not inherit were opened by it.
leaked=$(awk '/Open file descriptor/ {fd=$0; getline; if ($0 !~ /inherited from parent/) print fd}' "$work/log")
if [ -n "$leaked" ]; then
  echo "FAIL [$case_name]: descriptors left open: $leaked"
  failed=1
fi
grep -q 'ERROR SUMMARY: 0 errors' "$work/log" || { echo "FAIL [$case_name]: memcheck errors"; failed=1; }
[ "$failed" -eq 0 ] || { cat "$work/log"; exit 1; }
echo "ok [$case_name]: $(grep -E 'ERROR SUMMARY|FILE DESCRIPTORS' "$work/log" | sed 's/^==[0-9]*== //' | tr '\n' ' ')"
