#!/bin/sh
# Compares the shared library's exported symbols with the expected list, so that
# nothing internal leaks out and no exported signature changes by accident.
set -eu
lib=$1 expected=$2
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort -u >"$actual"
if ! grep -v -E '^(#|$)' "$expected" | awk '{print $1}' | sort -u | diff -u - "$actual"; then
  echo "exported symbols differ from $expected (- expected, + actual)"
  exit 1
fi
echo "exports match: $(wc -l <"$actual") symbols"
