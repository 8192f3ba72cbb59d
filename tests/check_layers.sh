#!/bin/sh
# Dependencies point one way: each layer below the API includes only itself and the
# layers beneath it (kit <- image <- image/formats, detect, features <- api); data, the
# generated tables, declares them in its own headers and stands at the bottom.
set -eu
cd "$1"
status=0
allow() { # layer, layers it may include...
  layer=$1
  shift
  pattern=$(echo "$@" | tr ' ' '|')
  stray=$(grep -rnE '#include "[a-z_]+/' "$layer" | grep -vE "#include \"($pattern)/" || true)
  if [ -n "$stray" ]; then
    echo "$layer includes from outside its layers ($*):"
    echo "$stray"
    status=1
  fi
}
allow kit kit
allow image image kit
allow detect detect image kit data
allow features features image kit data
allow data data
# The picture knows nothing of files: its formats build on it, not the other way round.
formats=$(grep -nE '#include "image/formats/' image/*.h image/*.cpp || true)
if [ -n "$formats" ]; then
  echo "image includes its file formats (only image/formats and the layers above may):"
  echo "$formats"
  status=1
fi
# The public header brings windows.h into the Windows build; the kit and the codecs
# keep clear of it (detect and features take the interface's face and point types).
public=$(grep -rn '#include "portrim.h"' kit image || true)
if [ -n "$public" ]; then
  echo "kit and image include the public header:"
  echo "$public"
  status=1
fi
[ $status -eq 0 ] && echo "every layer includes only its own and lower layers"
exit $status
