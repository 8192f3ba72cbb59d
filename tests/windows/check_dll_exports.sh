#!/bin/sh
# Compares portrim.dll's export table with the expected undecorated names, so nothing
# internal (the general set, runtime symbols) leaks out, and checks that the DLL needs
# no DLL beside it but the system's.
#   check_dll_exports.sh OBJDUMP DLL EXPECTED
set -eu
objdump=$1 dll=$2 expected=$3
headers=$(mktemp)
actual=$(mktemp)
trap 'rm -f "$headers" "$actual"' EXIT
"$objdump" -p "$dll" >"$headers"

awk '/^\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
     table && /^[ \t]*\[ *[0-9]+\] / {print $NF; next}
     table {table = 0}' "$headers" | sort >"$actual"
if ! grep -v -E '^(#|$)' "$expected" | sort | diff -u - "$actual"; then
  echo "exported names differ from $expected (- expected, + actual)"
  exit 1
fi

# The runtime, libjpeg, libpng and zlib are linked in; only system DLLs may be imported.
imports=$(sed -n 's/^[ \t]*DLL Name: //p' "$headers" | tr 'A-Z' 'a-z' | sort -u)
for name in $imports; do
  case $name in
    kernel32.dll|gdi32.dll|user32.dll|msvcrt.dll) ;;
    *) echo "portrim.dll imports $name, which is not a system DLL"; exit 1 ;;
  esac
done
echo "exports match: $(wc -l <"$actual") names; imports: $(echo $imports)"
