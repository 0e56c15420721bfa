#!/usr/bin/env bash
# The Windows programs stand alone: every DLL they import ships with Windows
# itself, none with a compiler or a library (libstdc++, winpthread, zlib,
# libarchive).
# Usage: windows_dlls_test.sh OBJDUMP PROGRAM.exe...
set -u
objdump=$1
shift
system='^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|advapi32|shell32|user32|bcrypt|ws2_32)\.dll$'
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | awk '/DLL Name:/ {print $3}')
  if [ -z "$dlls" ]; then
    echo "$program: no imported DLLs found (not a PE file?)"
    status=1
  fi
  for dll in $dlls; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system"; then
      echo "$program imports $dll"
      status=1
    fi
  done
done
exit $status
