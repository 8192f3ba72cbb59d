#!/usr/bin/env bash
# Regenerates library/data/resources_data.cpp: trains the eye scorer's table on the
# annotated faces in ../shared/data (held-out faces excluded) and writes the four
# embedded blocks. About 45 minutes with 3 threads on a busy machine.
#   tools/eyes/train-eyes.sh [extra trainer options, e.g. --epochs 6 --threads 3]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
data=${PORTRIM_SHARED_DATA:-$root/../shared/data}
build=${PORTRIM_TOOLS_BUILD:-$root/build-tools}
output=$root/library/data/resources_data.cpp

if [ ! -f "$output" ]; then
  # The library embeds the blocks, so a first build needs a table: the fixed weights only.
  g++ -std=c++17 -O2 -I"$root/library" -I"$root/include" -I"$root/tools/eyes" \
    tools/eyes/bootstrap_resources.cpp tools/eyes/resource_writer.cpp tools/eyes/eye_table.cpp \
    -o "$build-bootstrap"
  "$build-bootstrap" "$output"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPORTRIM_TOOLS=ON -DPORTRIM_TESTS=OFF \
  -DPORTRIM_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j 3 --target train_eyes
"$build/tools/eyes/train_eyes" "$data" "$build/resources_data.cpp" --epochs 6 --threads 3 "$@"
mv "$build/resources_data.cpp" "$output"
echo "wrote $output"
