#!/bin/sh
# Reruns the Python generators into a scratch folder and compares what they write with
# the committed files, so that a generator, its input and its output cannot drift apart.
#   check_generated.sh PYTHON SOURCE_DIR
set -eu
python=$1 root=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
check() { # generator, committed folder, files it writes...
  generator=$1 committed=$2
  shift 2
  out=$scratch/$(basename "$generator" .py)
  if ! "$python" "$root/tools/$generator" "$out" >/dev/null; then
    echo "tools/$generator failed"
    status=1
    return
  fi
  for name in "$@"; do
    if ! cmp -s "$out/$name" "$root/$committed/$name"; then
      echo "$committed/$name differs from what tools/$generator writes"
      status=1
    fi
  done
  written=$(ls "$out" | wc -l)
  if [ "$written" -ne $# ]; then
    echo "tools/$generator wrote $written files, expected $#: $*"
    status=1
  fi
}
check make_class_dat.py library/data class_dat.h class_dat.cpp
check make_grid_strings.py library/data face_grids.cpp graph_links.cpp
check launcher_art.py launcher/art PortrimWelcome.ico monitor.bmp
[ $status -eq 0 ] && echo "generated files match their generators"
exit $status
