#!/bin/sh
# Installs the build into a scratch prefix and builds and runs an application against it,
# with the build's own CMake generator (the default one's build program may be missing),
# and the way the README tells for a prefix of one's own: pkg-config with PKG_CONFIG_PATH,
# find_package with CMAKE_PREFIX_PATH, run with LD_LIBRARY_PATH or an rpath.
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
# By hand, as the README says: the compiler's flags from pkg-config alone.
flags=$(env -u PKG_CONFIG_LIBDIR PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs portrim)
${CXX:-c++} "$source/consumer.cpp" $flags -o "$prefix/consumer_plain"
LD_LIBRARY_PATH="$libdir" "$prefix/consumer_plain"
${CXX:-c++} "$source/consumer.cpp" $flags -Wl,-rpath,"$libdir" -o "$prefix/consumer_rpath"
env -u LD_LIBRARY_PATH "$prefix/consumer_rpath"
# An installed example program must find the library from where it lies, with no
# library path set.
if [ -x "$prefix/bin/portrim-crop" ]; then
  env -u LD_LIBRARY_PATH "$prefix/bin/portrim-crop" "$source/../fixtures/astronaut.png" "$prefix/portrait.png" 30 40 \
    >/dev/null
  test -s "$prefix/portrait.png"
fi
echo "installed library, header, CMake package and pkg-config file work"
