#!/bin/sh
# What the README tells a newcomer, held to the files it speaks of: its synopsis of
# portrim-crop is the program's usage line by line; it names every Debian package that
# scripts/test, scripts/crop-sample and the scripts they call install, and every test
# that needs ../shared/data; the portrait scripts/crop-sample writes into the root of a
# checkout is ignored by git.
#   check_readme.sh PROGRAM SOURCE_DIR
set -eu
program=$1 root=$2
readme=$root/README.md
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The README's two synopsis lines and the usage's, each from after "portrim-crop".
usage=$("$program" --help | sed -n '/^usage:/{N;p;}' | sed 's/^usage: portrim-crop //; s/^ *//')
synopsis=$(sed -n '/portrim-crop INPUT OUTPUT/{N;p;}' "$readme" | sed 's/^.*portrim-crop //; s/^ *//')
[ "$usage" = "$synopsis" ] || fail "the README's synopsis is not the usage: '$synopsis' against '$usage'"

# need_packages calls, continued lines joined, up to a redirection or '||'; the MinGW
# compiler is the x86_64 one, which scripts/test-windows has built.
scripts="$root/scripts/test $root/scripts/crop-sample $root/scripts/test-windows $root/scripts/build-mingw-deps"
packages=$(sed -e ':join' -e '/\\$/{N;s/\\\n//;b join' -e '}' $scripts "$root"/scripts/lib/*.sh |
  sed -n 's/^ *need_packages \([^|>]*\).*/\1/p' | tr ' ' '\n' | grep -v -e '^$' -e '^"\$')
compiler=$(sed -n 's/^ *x86_64-w64-mingw32) compiler_pkg=\([^ ]*\).*/\1/p' "$root/scripts/build-mingw-deps")
[ -n "$packages" ] && [ -n "$compiler" ] || fail "no need_packages calls or MinGW compiler found in the scripts"
for package in $packages $compiler; do
  grep -qF "\`$package\`" "$readme" || fail "the README does not name $package, which the scripts install"
done

# The tests that skip without ../shared/data, as suite.name.
tests=$(awk '/^TEST(_F|_P)?\(/ { split($0, n, /[(), ]+/); name = n[2] "." n[3] }
  /REQUIRE_SHARED_DATA\(/ { print name }' "$root"/tests/*_test.cpp)
[ -n "$tests" ] || fail "no test needs ../shared/data"
for test in $tests; do
  grep -qF "$test" "$readme" || fail "the README does not name $test, which needs ../shared/data"
done

portrait=$(sed -n 's/^out=\${1:-\$PWD\/\([^}]*\)}$/\1/p' "$root/scripts/crop-sample")
if [ -z "$portrait" ]; then
  fail "scripts/crop-sample names no default portrait"
elif git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" check-ignore -q "$portrait" || fail "$portrait, which scripts/crop-sample writes, is not ignored"
else
  echo "note: $root is no git checkout; whether $portrait is ignored is not checked"
fi

[ "$failures" -eq 0 ] && echo "README: synopsis, packages, shared-data tests and ignored files agree"
exit "$failures"
