#!/usr/bin/env bash
# Regenerates library/data/resources_data.cpp: trains the eye scorer's table on the
# annotated faces in ../shared/data (held-out faces excluded) and writes the four
# embedded blocks. The result does not depend on the thread count.
#   tools/eyes/train-eyes.sh [extra trainer options, e.g. --threads 8]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
data=${PORTRIM_SHARED_DATA:-$root/../shared/data}
build=${PORTRIM_TOOLS_BUILD:-$root/build/tools}
output=$root/library/data/resources_data.cpp

mkdir -p "$build"
if [ ! -f "$output" ]; then
  # The library embeds the blocks, so a first build needs a table: the fixed weights only.
  g++ -std=c++17 -O2 -I"$root/library" -I"$root/include" -I"$root/tools/eyes" \
    tools/eyes/bootstrap_resources.cpp tools/eyes/resource_writer.cpp tools/eyes/eye_table.cpp \
    -o "$build/bootstrap_resources"
  "$build/bootstrap_resources" "$output"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTRIM_TOOLS=ON -DPORTRIM_TESTS=OFF \
  -DPORTRIM_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j 4 --target train_eyes
nice -n 5 "$build/tools/eyes/train_eyes" "$data" "$build/resources_data.cpp" --threads 4 "$@"
mv "$build/resources_data.cpp" "$output"
echo "wrote $output"
