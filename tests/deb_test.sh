#!/usr/bin/env bash
# Makes the .deb with CPack in the build tree, checks what it holds, installs
# it into a scratch root with dpkg and runs the command from there.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/*.deb)
echo "built $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}' | sort >"$work/contents"
for f in ./usr/bin/tamrel ./usr/share/man/man1/tamrel.1; do
  grep -qx "$f" "$work/contents" || { echo "FAIL: $f missing from the package"; cat "$work/contents"; exit 1; }
done
if grep -E 'include/|\.a$|cmake/' "$work/contents"; then
  echo "FAIL: development files in the command package"
  exit 1
fi
[ "$(dpkg-deb -f "$deb" Package)" = tamrel ] || { echo "FAIL: package name"; exit 1; }

root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-script-chrootless --no-triggers -i "$deb" >/dev/null
got=$("$root/usr/bin/tamrel" "$here/../examples/sample.nodelist")
[ "$got" = "crc16=47131" ] || { echo "FAIL: installed command printed '$got'"; exit 1; }
dpkg --root="$root" -s tamrel | grep -q '^Status: install ok installed' || { echo "FAIL: dpkg status"; exit 1; }
echo "ok: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')installs and runs"
