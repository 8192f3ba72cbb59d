#!/bin/sh
# Installs the build into a scratch prefix and builds and runs an application against it,
# with the build's own CMake generator (the default one's build program may be missing).
#   check_install.sh BUILD_DIR CONSUMER_SOURCE GENERATOR
set -eu
build=$1 source=$2 generator=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/portrim.h"
cmake -S "$source" -B "$prefix/consumer" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/$(gcc -print-multiarch 2>/dev/null)/pkgconfig" \
  cmake -S "$source" -B "$prefix/consumer" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libportrim.so*' | head -n 1)")
LD_LIBRARY_PATH="$libdir" "$prefix/consumer/consumer_cmake"
LD_LIBRARY_PATH="$libdir" "$prefix/consumer/consumer_pkgconfig"
# An installed example program must find the library from where it lies, with no
# library path set.
if [ -x "$prefix/bin/portrim-crop" ]; then
  env -u LD_LIBRARY_PATH "$prefix/bin/portrim-crop" "$source/../fixtures/astronaut.png" "$prefix/portrait.png" 30 40 \
    >/dev/null
  test -s "$prefix/portrait.png"
fi
echo "installed library, header, CMake package and pkg-config file work"
