# need_packages PKG...: installs the Debian packages that are not installed yet.
need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (${missing[*]}); run as root or install them" >&2
    return 1
  fi
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  # Concurrent apt runs (another build on the machine) hold the lock for a while.
  "${apt[@]}" update -qq
  # apt also upgrades packages that are already here when a new one needs their newer
  # version (an i386 library must match its 64-bit twin exactly): say so before it does.
  local upgrades
  upgrades=$("${apt[@]}" install -s --no-install-recommends "${missing[@]}" |
    sed -n 's/^Inst \([^ ]*\) \[.*/\1/p' | tr '\n' ' ')
  echo "$(basename "$0") installs: ${missing[*]}${upgrades:+; and upgrades, to the versions they need: ${upgrades% }}"
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}
