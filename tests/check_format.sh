#!/bin/sh
# The hand-written C and C++ sources stay as clang-format 14 writes them with the
# repository's .clang-format; the generated tables in library/data are left as written.
#   check_format.sh CLANG_FORMAT SOURCE_DIR
# Exit 77 (skipped) when no clang-format 14 is at hand: other versions format differently.
set -eu
clang_format=$1 root=$2
if ! "$clang_format" --version 2>/dev/null | grep -q 'version 14\.'; then
  echo "clang-format 14 not found ($clang_format); Debian 12: apt-get install clang-format"
  exit 77
fi
cd "$root"
# Every top-level folder but build folders; find keeps the list stable and short.
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name 'build*' ! -name out -print |
  xargs -I{} find {} -path ./library/data -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print |
  sort >"$list"
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "no sources found under $root"
  exit 1
fi
# One run over every file; its complaints name each file that differs.
report=$(tr '\n' '\0' <"$list" | xargs -0 "$clang_format" --dry-run --Werror 2>&1) && status=0 || status=1
if [ $status -ne 0 ]; then
  files=$(echo "$report" | sed -n 's|^\./\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*|\1|p' | sort -u)
  if [ -z "$files" ]; then
    echo "$report"  # clang-format itself failed
  else
    echo "$files" | sed 's/^/not formatted: /'
    echo "format them with: clang-format -i FILE..."
  fi
  exit 1
fi
echo "$count sources are formatted"
