#!/usr/bin/env bash
# Makes the .deb with CPack in the build tree, checks what it holds, installs
# it into a scratch root with dpkg and runs the command from there.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
# Without Debian's packaging tools there is nothing to check: skipped (77),
# except in CI, which installs them and must not pass without them.
for tool in dpkg-shlibdeps lintian hardening-check; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (apt-get install dpkg-dev lintian devscripts)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/*.deb)
echo "built $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}' | sort >"$work/contents"
for f in ./usr/bin/tamrel ./usr/bin/tamrel-check ./usr/bin/tamrel-stamp ./usr/bin/tamrel-apply ./usr/bin/tamrel-lint \
         ./usr/bin/tamrel-update ./usr/share/man/man1/tamrel-update.1.gz ./usr/bin/tamrel-diff \
         ./usr/share/man/man1/tamrel-diff.1.gz \
         ./usr/share/man/man1/tamrel.1.gz ./usr/share/man/man1/tamrel-check.1.gz \
         ./usr/share/man/man1/tamrel-apply.1.gz ./usr/share/man/man1/tamrel-lint.1.gz \
         ./usr/share/man/man1/tamrel-stamp.1.gz ./usr/share/doc/tamrel/copyright \
         ./usr/share/doc/tamrel/changelog.Debian.gz; do
  grep -qx "$f" "$work/contents" || { echo "FAIL: $f missing from the package"; cat "$work/contents"; exit 1; }
done
if grep -E 'include/|\.a$|\.so|cmake/|pkgconfig/' "$work/contents"; then
  echo "FAIL: development files in the command package"
  exit 1
fi
[ "$(dpkg-deb -f "$deb" Package)" = tamrel ] || { echo "FAIL: package name"; exit 1; }
# The commands link the C library dynamically: the package must say so.
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "FAIL: no Depends on libc6"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libarchive13' || { echo "FAIL: no Depends on libarchive13"; exit 1; }
# SQLite is loaded only when tamrel-nodes opens a database: shlibdeps cannot
# see it, and a package without it would give --sqlite nothing to load.
if grep -q '^TAMREL_SQLITE_SONAME:INTERNAL=.' "$build/CMakeCache.txt"; then
  dpkg-deb -f "$deb" Depends | grep -q 'libsqlite3-0' || { echo "FAIL: no Depends on libsqlite3-0"; exit 1; }
fi
# minizip likewise, loaded when the first archive is written.
if grep -q '^TAMREL_MINIZIP_SONAME:INTERNAL=.' "$build/CMakeCache.txt"; then
  dpkg-deb -f "$deb" Depends | grep -q 'libminizip1' || { echo "FAIL: no Depends on libminizip1"; exit 1; }
fi
# One paragraph of description, no stray list separators.
if dpkg-deb -f "$deb" Description | grep -q ';'; then
  echo "FAIL: the description shows a ';'"; dpkg-deb -f "$deb" Description; exit 1
fi

# lintian, every tag from warnings up; the package needs no overrides.
lintian --fail-on error,warning --display-level '>=warning' "$deb" >"$work/lintian" 2>&1 ||
  { echo "FAIL: lintian"; cat "$work/lintian"; exit 1; }
echo "ok: lintian reports nothing at warning level or above"

root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
# The scratch root has no libc6 of its own to satisfy Depends; the host's serves.
dpkg --root="$root" --force-script-chrootless --force-depends --no-triggers -i "$deb" >/dev/null 2>&1
got=$("$root/usr/bin/tamrel" "$here/../examples/sample.nodelist")
[ "$got" = "crc16=47131" ] || { echo "FAIL: installed command printed '$got'"; exit 1; }
got=$("$root/usr/bin/tamrel-check" "$here/../examples/sample.nodelist")
[ "$got" = "$here/../examples/sample.nodelist: OK 47131" ] ||
  { echo "FAIL: installed tamrel-check printed '$got'"; exit 1; }
dpkg --root="$root" -s tamrel | grep -q '^Status: install ok installed' || { echo "FAIL: dpkg status"; exit 1; }
# PIE, stack protector, fortified functions, RELRO and immediate binding.
# Control-flow protection is not asked for: Debian 12's C start-up files carry
# no CET property, so no program linked here shows it, even an empty main().
hardening-check --nocfprotection "$root"/usr/bin/* >"$work/hardening" 2>&1 ||
  { echo "FAIL: hardening-check"; cat "$work/hardening"; exit 1; }
echo "ok: hardening-check passes every command"
echo "ok: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')installs and runs"
