#!/bin/sh
# The example program refuses malformed arguments before it touches any file (exit 2, a
# message naming the argument) and prints its help on stdout; options take their value
# after a space or an '='; its messages keep their order in a shared log; a file that
# cannot be opened or created comes with the system's reason, and the reason is found
# without touching the file; an output it cannot write, or a JPEG too large to write, is
# refused before the picture is searched; a picture the library cannot decode comes with
# what its headers show; a portrait enlarged beyond 4 times warns, one refused does not.
#   example_arguments.sh PROGRAM SAMPLE_PHOTO PYTHON
set -eu
program=$1 photo=$2 python=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

# expect STATUS TEXT ARGS...: the program exits with STATUS and its stderr holds TEXT
# (and not $absent, when set). A refusal comes before the face search, so it prints no
# face frame, unless $searched is set. $runner, when set, runs it as another user.
runner= absent= searched=
expect() {
  status=$1 text=$2
  shift 2
  got=0
  $runner "$program" "$@" >"$out/stdout" 2>"$out/stderr" || got=$?
  if [ "$got" != "$status" ] || { [ -n "$text" ] && ! grep -qF -- "$text" "$out/stderr"; } ||
    { [ -n "$absent" ] && grep -qF -- "$absent" "$out/stderr"; } ||
    { [ "$status" != 0 ] && [ -z "$searched" ] && grep -q "face frame" "$out/stdout"; }; then
    echo "FAIL: ${runner:+($runner) }portrim-crop $* -> exit $got, stderr: $(cat "$out/stderr")"
    failures=$((failures + 1))
  fi
}

expect 2 "WIDTH" in.jpg "$out/o.jpg" 1.5 400
expect 2 "WIDTH" in.jpg "$out/o.jpg" 0x20 400
expect 2 "WIDTH" in.jpg "$out/o.jpg" 0 400
expect 2 "WIDTH" in.jpg "$out/o.jpg" 1e20 400
expect 2 "WIDTH" in.jpg "$out/o.jpg" nan 400
expect 2 "WIDTH" in.jpg "$out/o.jpg" 99999999999 400
expect 2 "HEIGHT" in.jpg "$out/o.jpg" 300 400px
expect 2 "HEIGHT" in.jpg "$out/o.jpg" 300 -4
expect 2 "--performance" in.jpg "$out/o.jpg" 300 400 --performance 1.9
expect 2 "--performance" in.jpg "$out/o.jpg" 300 400 --performance 3
expect 2 "--scale" in.jpg "$out/o.jpg" 300 400 --scale nan
expect 2 "--scale" in.jpg "$out/o.jpg" 300 400 --scale 1e20
expect 2 "--scale" in.jpg "$out/o.jpg" 300 400 --scale inf
expect 2 "--shift Y" in.jpg "$out/o.jpg" 300 400 --shift 0 0.1x
expect 2 "--shift" in.jpg "$out/o.jpg" 300 400 --shift 0
expect 2 "--quality" in.jpg "$out/o.jpg" 300 400 --quality 101
expect 2 "--bogus" in.jpg "$out/o.jpg" 300 400 --bogus
expect 2 "OUTPUT" in.jpg "$out/o.gif" 300 400
expect 2 "OUTPUT" in.jpg "$out/jpg" 300 400
expect 2 "usage" in.jpg "$out/o.jpg" 300
expect 2 "unexpected argument 'surplus'" in.jpg "$out/o.jpg" 300 400 surplus
expect 2 "unexpected argument '-0.2'" in.jpg "$out/o.jpg" 300 400 --shift 0 -0.1 -0.2
# A JPEG's sides end at 65500, PNG's and BMP's at 65535: refused before the photo is read.
expect 2 "WIDTH 65501 is too large for a JPEG, whose sides are at most 65500" "$photo" "$out/o.jpg" 65501 1
expect 2 "HEIGHT 65501 is too large for a JPEG" "$photo" "$out/o.JFIF" 1 65501
expect 2 "WIDTH must be a whole number from 1 to 65535" "$photo" "$out/o.png" 65536 1
expect 2 "HEIGHT must be a whole number from 1 to 65535" "$photo" "$out/o.bmp" 1 65536
expect 2 "--scale" in.jpg "$out/o.jpg" 300 400 --scale=nan
expect 2 "--scale needs a value" in.jpg "$out/o.jpg" 300 400 --scale=
expect 2 "--shift needs two values" in.jpg "$out/o.jpg" 300 400 --shift=0
expect 2 "--shift Y" in.jpg "$out/o.jpg" 300 400 --shift=0 y
expect 2 "--quality" in.jpg "$out/o.jpg" 300 400 --quality=101
expect 2 "unknown option '--bogus'" in.jpg "$out/o.jpg" 300 400 --bogus=1
if [ -n "$(ls "$out" | grep -v -x -e stdout -e stderr)" ]; then
  echo "FAIL: refused arguments left files behind"
  failures=$((failures + 1))
fi

# A file that cannot be opened or created is named with the system's reason; an output is
# named before its picture is read, with no code, as the library has not been asked.
touch "$out/plain"
mkdir "$out/folder.jpg"
expect 1 "missing.jpg: the input file cannot be opened: No such file or directory (-10)" \
  "$out/missing.jpg" "$out/o.jpg" 300 400
expect 1 "cannot be opened: Not a directory (-10)" "$out/plain/in.jpg" "$out/o.jpg" 300 400
expect 1 "is a directory" "$out/folder.jpg" "$out/o.jpg" 300 400
absent="(-11)"
expect 1 "folder/o.jpg: the output file cannot be created: No such file or directory" \
  "$photo" "$out/no/such/folder/o.jpg" 30 40
expect 1 "cannot be created: Not a directory" "$photo" "$out/plain/o.jpg" 30 40
expect 1 "cannot be created: Is a directory" "$photo" "$out/folder.jpg" 30 40
absent=
rmdir "$out/folder.jpg"
rm "$out/plain"

# A picture the library cannot decode is named with what its headers show.
"$python" - "$out" <<'EOF'
import struct, sys, zlib
out, side = sys.argv[1], 32
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
def png(name, colour_type, channels, before_data=b''):
    rows = b''.join(b'\0' + bytes(side * channels) for _ in range(side))
    header = struct.pack('>IIBBBBB', side, side, 8, colour_type, 0, 0, 0)
    with open(f'{out}/{name}', 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + before_data + chunk(b'IDAT', zlib.compress(rows)) +
                chunk(b'IEND', b''))
png('palette.png', 3, 1, chunk(b'PLTE', bytes(3 * 256)))
png('grey-alpha.png', 4, 2)
row = bytes(side * 3)
with open(f'{out}/top-down.bmp', 'wb') as f:  # a negative height
    f.write(b'BM' + struct.pack('<IHHI', 54 + side * len(row), 0, 0, 54) +
            struct.pack('<IiiHHIIiiII', 40, side, -side, 1, 24, 0, side * len(row), 2835, 2835, 0, 0) + row * side)
with open(f'{out}/twelve-bit.jpg', 'wb') as f:  # its frame header alone
    f.write(b'\xff\xd8\xff\xc0' + struct.pack('>HBHHBBBB', 11, 12, side, side, 1, 1, 0x11, 0) + b'\xff\xd9')
with open(f'{out}/cut-header.jpg', 'wb') as f:  # an APP0 segment of 16 bytes, ending after 6
    f.write(b'\xff\xd8\xff\xe0\x00\x10JFIF')
EOF
cp "$photo" "$out/png-named.jpg"
head -c 4000 "$photo" >"$out/cut.png"
echo "not a picture" >"$out/text.jpg"
: >"$out/empty.png"
for case in "palette.png:a palette PNG, which this library does not read" \
  "grey-alpha.png:a grey PNG with alpha, which this library does not read" \
  "top-down.bmp:a top-down BMP, which this library does not read" \
  "twelve-bit.jpg:a 12-bit JPEG, which this library does not read" \
  "png-named.jpg:a PNG file, but its name's ending picks the JPEG reader" \
  "text.jpg:not a JPEG, PNG or BMP file" "cut.png:cut short" "cut-header.jpg:cut short" "empty.png:an empty file"; do
  expect 1 "${case%%:*}: the input file cannot be decoded: ${case#*:} (-12)" "$out/${case%%:*}" "$out/o.jpg" 30 40
done
rm "$out"/*.png "$out"/*.jpg "$out"/*.bmp

# Permission denied, shown by a user the files are closed to: as root, nobody (where
# setpriv can switch and nobody can reach the program and the scratch folder).
chmod 755 "$out"
cp "$photo" "$out/in.png"
cp "$photo" "$out/closed.png"
chmod 000 "$out/closed.png"
mkdir -m 1777 "$out/open"
mkdir "$out/locked"
echo "old picture" >"$out/locked/o.jpg"
chmod 444 "$out/locked/o.jpg"
cp -p "$out/locked/o.jpg" "$out/before.jpg"
chmod 555 "$out/locked"
if [ "$(id -u)" = 0 ]; then
  runner="setpriv --reuid=65534 --regid=65534 --clear-groups"
  $runner sh -c 'test -r "$1"' sh "$out/in.png" && $runner "$program" --help >/dev/null 2>&1 || runner=skip
fi
if [ "$runner" = skip ]; then
  echo "note: permission cases skipped (nobody cannot run the program or reach $out)"
else
  expect 1 "cannot be opened: Permission denied (-10)" "$out/closed.png" "$out/open/o.jpg" 30 40
  expect 1 "cannot be created: Permission denied" "$out/in.png" "$out/locked/new.jpg" 30 40
  expect 1 "cannot be created: Permission denied" "$out/in.png" "$out/locked/o.jpg" 30 40
  if ! cmp -s "$out/before.jpg" "$out/locked/o.jpg" || [ -n "$(find "$out/locked" -newer "$out/before.jpg")" ] ||
    [ "$(ls -A "$out/locked")" != o.jpg ]; then
    echo "FAIL: a refused save, or the search for its reason, touched the folder: $(ls -lA "$out/locked")"
    failures=$((failures + 1))
  fi
fi
runner=
chmod 755 "$out/locked"
rm -rf "$out/locked" "$out/open" "$out/in.png" "$out/closed.png" "$out/before.jpg"

# The same settings give the same portrait whichever way they are written.
"$program" "$photo" "$out/spaced.png" 300 400 --scale 0.6 --shift -0.1 0.1 --performance 1 >/dev/null || true
"$program" "$photo" "$out/joined.png" 300 400 --scale=0.6 --shift=-0.1 0.1 --performance=1 >/dev/null || true
if ! cmp -s "$out/spaced.png" "$out/joined.png"; then
  echo "FAIL: --opt=value gives another portrait than --opt value"
  failures=$((failures + 1))
fi

# In one log (a file: stdout fully buffered) the frame comes before the crop's error.
"$program" "$photo" "$out/huge.png" 65535 65535 >"$out/log" 2>&1 || true
if ! grep -q "face frame" "$out/log" || [ "$(tail -n 1 "$out/log" | grep -c "too large for the library")" != 1 ]; then
  echo "FAIL: the log is out of order: $(cat "$out/log")"
  failures=$((failures + 1))
fi

# A portrait much larger than its frame is made, with a warning; an ordinary one without.
expect 0 "enlarged" "$photo" "$out/large.jpg" 2000 2400
if [ ! -s "$out/large.jpg" ]; then
  echo "FAIL: the enlarged portrait was not written"
  failures=$((failures + 1))
fi
"$program" "$photo" "$out/plain.jpg" 300 400 >/dev/null 2>"$out/stderr"
if [ -s "$out/stderr" ]; then
  echo "FAIL: an ordinary portrait warns: $(cat "$out/stderr")"
  failures=$((failures + 1))
fi

# The warning starts beyond 4 times, as the help says: exactly 4 times the square frame
# is quiet, one pixel more warns (rounded up, so never "4.00 times"). A portrait too large to make is refused, not warned of.
frame=$("$program" "$photo" "$out/square.png" 300 300 | sed -n 's/.*, \([0-9]*\) x \([0-9]*\) pixels$/\1 \2/p')
set -- $frame
if [ $# != 2 ]; then
  echo "FAIL: no frame printed for a square portrait"
  failures=$((failures + 1))
else
  absent=enlarged searched=1
  expect 0 "" "$photo" "$out/four.png" $((4 * $1)) $((4 * $2))
  expect 1 "too large for the library (-4)" "$photo" "$out/huge.bmp" 65535 65535
  absent= searched=
  expect 0 "enlarged 4.01 times" "$photo" "$out/more.png" $((4 * $1 + 1)) $((4 * $2 + 1))
fi

for help in --help -h; do
  if ! "$program" "$help" >"$out/help" 2>"$out/stderr" || [ -s "$out/stderr" ]; then
    echo "FAIL: $help does not exit 0 quietly"
    failures=$((failures + 1))
  fi
  for text in --scale --shift --performance --quality "--scale 0.6 --shift 0 0.1" ".png" 65500; do
    grep -qF -- "$text" "$out/help" || { echo "FAIL: $help does not mention $text"; failures=$((failures + 1)); }
  done
done

[ "$failures" -eq 0 ] && echo "example arguments: all cases behave"
exit "$failures"
