# 32-bit (i386) Linux programs under qemu's user-mode emulation, for kernels that run no
# 32-bit programs themselves: a binfmt_misc entry hands them to qemu-i386-static. The
# entry is machine-wide, so it lives only as long as the calling script (its name carries
# the script's process id; entries left by scripts that were killed are removed at the
# next start), and emulate_i386_end removes it on every way out.
# Sourced after packages.sh.

emulate_i386_binfmt=/proc/sys/fs/binfmt_misc
emulate_i386_source=$(dirname "${BASH_SOURCE[0]}")/qemu-i386-mend.c
emulate_i386_name=
emulate_i386_mounted=
emulate_i386_unavailable=

# emulate_i386_others: true while another binfmt_misc entry hands i386 programs to an
# emulator (another run's, or the system's). Then a 32-bit program that starts proves
# nothing about the kernel, and that entry may go at any time, or lack the mend below.
emulate_i386_others() {
  emulate_i386_mount &&
    grep -qs '^magic 7f454c4601010100000000000000000002000300' "$emulate_i386_binfmt"/*
}

# Mounts binfmt_misc where it is not (a fresh chroot), remembering to unmount it.
emulate_i386_mount() {
  [ -e "$emulate_i386_binfmt/register" ] && return 0
  [ "$(id -u)" -eq 0 ] && mount -t binfmt_misc binfmt_misc "$emulate_i386_binfmt" 2>/dev/null || return 1
  emulate_i386_mounted=1
}

# emulate_i386_begin WORK_DIR: registers the emulator and exports QEMU_SET_ENV for this
# run. Returns 1, with the reason in emulate_i386_unavailable, where it cannot be had;
# exits on any other failure.
emulate_i386_begin() {
  local work=$1
  if [ "$(id -u)" -ne 0 ]; then
    emulate_i386_unavailable="not root, so qemu cannot be registered with binfmt_misc"
    return 1
  fi
  if ! emulate_i386_mount; then
    emulate_i386_unavailable="no binfmt_misc (it cannot be mounted on $emulate_i386_binfmt)"
    return 1
  fi
  need_packages qemu-user-static gcc || exit 1
  emulate_i386_build_mend "$work" || exit 1
  emulate_i386_forget_stale
  emulate_i386_name=portrim-i386-$$
  # ELF, 32-bit, little-endian, an executable or shared object, for the i386.
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  # P keeps argv[0], O hands qemu the opened program, F opens qemu now, so the entry
  # works inside chroots and for programs that cannot be read.
  printf ':%s:M::%s:%s:/usr/bin/qemu-i386-static:POF' "$emulate_i386_name" "$magic" "$mask" \
    >"$emulate_i386_binfmt/register" || exit 1
  # qemu puts this into the emulated programs' environment only. Native 64-bit programs
  # that they start inherit it: $LIB leads those to an empty library of the same name.
  export QEMU_SET_ENV="LD_PRELOAD=$work/\$LIB/portrim-qemu-mend.so"
}

# The mend for qemu's faults (see qemu-i386-mend.c), 32-bit, under lib/i386-linux-gnu,
# where the i386 loader's $LIB points, and its empty 64-bit namesake.
emulate_i386_build_mend() {
  local work=$1
  local native
  native=$(gcc -print-multiarch)
  mkdir -p "$work/lib/i386-linux-gnu" "$work/lib/$native"
  gcc -m32 -O2 -Wall -Wextra -nostdlib -shared -fPIC -o "$work/lib/i386-linux-gnu/portrim-qemu-mend.so" \
    "$emulate_i386_source" &&
    gcc -nostdlib -shared -fPIC -x c /dev/null -o "$work/lib/$native/portrim-qemu-mend.so"
}

emulate_i386_forget_stale() {
  local entry
  for entry in "$emulate_i386_binfmt"/portrim-i386-*; do
    [ -e "$entry" ] || continue
    kill -0 "${entry##*-}" 2>/dev/null || echo -1 >"$entry" || true
  done
}

emulate_i386_end() {
  if [ -n "$emulate_i386_name" ] && [ -e "$emulate_i386_binfmt/$emulate_i386_name" ]; then
    echo -1 >"$emulate_i386_binfmt/$emulate_i386_name" || true
  fi
  emulate_i386_name=
  if [ -n "$emulate_i386_mounted" ]; then
    umount "$emulate_i386_binfmt" 2>/dev/null || true
    emulate_i386_mounted=
  fi
}
