# The 32-bit Windows runtime for build/win32; sourced by scripts/test-win32.
#
# This kernel runs no 32-bit code by itself, so 32-bit Wine runs through
# qemu-user: the i386 architecture, wine32:i386 (the same version as the
# installed wine64, which must stay as it is), qemu-user, binfmt_misc mounted
# and i386 ELF programs registered for /usr/bin/qemu-i386. Every step is
# skipped when it is already done.
#
# qemu-user must be version 10 or newer. Under 7.2 (Debian 12's own) emulated
# Wine fails at random in multi-threaded programs: "illegal instruction" on
# ordinary moves, "stack smashing detected" in Wine's client, hangs, and every
# process start costs about a minute. Where the release's qemu-user is older,
# it comes from the release's backports.
#
# zv_win32_runtime_ensure returns 0 when a 32-bit Wine loader runs; otherwise
# it returns 1 with the reason, one line, in ZV_WIN32_WHY.

ZV_WIN32_LOADER=/usr/lib/wine/wine      # the 32-bit loader of wine32:i386
ZV_WIN32_QEMU=/usr/bin/qemu-i386
ZV_WIN32_QEMU_MIN=10                    # the oldest major version that works
ZV_WIN32_BINFMT=/proc/sys/fs/binfmt_misc
# The usual qemu-i386 entry: 32-bit little-endian ELF, executable or shared
# object, machine 3 (i386).
ZV_WIN32_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
ZV_WIN32_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
ZV_WIN32_MAGIC_HEX=7f454c4601010100000000000000000002000300
ZV_WIN32_WHY=""

zv_win32_root() {
  # Runs a command as root; never waits for a password.
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@"; fi
}

zv_win32_apt() {
  zv_win32_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 "$@"
}

zv_win32_install() {
  # apt-get install of the given packages (and options), after a dry run:
  # upgrades of libraries shared with i386 are fine; removing anything, or
  # touching the 64-bit Wine that the other trees use, is not.
  local plan
  if ! plan=$(zv_win32_apt install -s --no-install-recommends "$@" 2>&1); then
    ZV_WIN32_WHY="apt cannot install $*: $(grep '^E:' <<<"$plan" | head -1)"
    return 1
  fi
  local harmful
  harmful=$(grep -E '^Remv |^Inst (wine64|libwine)( |:amd64)' <<<"$plan" | head -3 | tr '\n' ';')
  if [ -n "$harmful" ]; then
    ZV_WIN32_WHY="apt would remove or replace installed packages ($harmful); nothing installed"
    return 1
  fi
  zv_win32_apt install -y --no-install-recommends "$@" >/dev/null ||
    { ZV_WIN32_WHY="apt-get install $* failed"; return 1; }
}

zv_win32_packages() {
  # Adds the i386 architecture and installs wine32:i386, wine and qemu-user at
  # the version of the installed wine64. Refuses when apt would remove or
  # replace anything that is installed.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture"
    zv_win32_root dpkg --add-architecture i386 || { ZV_WIN32_WHY="cannot add the i386 architecture"; return 1; }
  fi
  local missing
  missing=$(zv_packages_missing wine32:i386 wine qemu-user)
  [ -z "${missing// /}" ] && return 0

  local wine64_version
  wine64_version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null)
  if [ -z "$wine64_version" ]; then ZV_WIN32_WHY="wine64 is not installed"; return 1; fi
  echo "installing:$missing (wine $wine64_version)"
  zv_win32_apt update >/dev/null || { ZV_WIN32_WHY="apt-get update failed"; return 1; }
  local p wanted=()
  for p in $missing; do
    case $p in
      wine32:i386) wanted+=("wine32:i386=$wine64_version") ;;
      wine) wanted+=("wine=$wine64_version") ;;
      *) wanted+=("$p") ;;
    esac
  done
  zv_win32_install "${wanted[@]}"
}

zv_win32_qemu_major() {
  # The major version of the qemu-i386 that runs i386 programs: of the given
  # binary, or, without one, of the one binfmt_misc starts for the loader
  # (QEMU_VERSION makes qemu print its version instead of running anything).
  local line
  if [ $# -gt 0 ]; then
    line=$("$1" --version 2>/dev/null | head -1)
  else
    line=$(QEMU_VERSION=1 timeout 60 "$ZV_WIN32_LOADER" 2>/dev/null | head -1)
  fi
  sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p' <<<"$line"
}

zv_win32_qemu() {
  # Brings qemu-user to version ZV_WIN32_QEMU_MIN from the release's
  # backports when the installed one is older.
  local major
  major=$(zv_win32_qemu_major "$ZV_WIN32_QEMU")
  [ -n "$major" ] && [ "$major" -ge "$ZV_WIN32_QEMU_MIN" ] && return 0
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { ZV_WIN32_WHY="qemu-user ${major:-?} is too old and the release is unknown"; return 1; }
  local list=/etc/apt/sources.list.d/zv-backports.sources
  if ! grep -rqs "$codename-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "adding $codename-backports for qemu-user $ZV_WIN32_QEMU_MIN"
    printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: %s-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$codename" | zv_win32_root tee "$list" >/dev/null ||
      { ZV_WIN32_WHY="cannot add $codename-backports"; return 1; }
  fi
  echo "installing qemu-user from $codename-backports (installed: ${major:-none})"
  zv_win32_apt update >/dev/null || { ZV_WIN32_WHY="apt-get update failed"; return 1; }
  zv_win32_install -t "$codename-backports" qemu-user || return 1
  major=$(zv_win32_qemu_major "$ZV_WIN32_QEMU")
  if [ -z "$major" ] || [ "$major" -lt "$ZV_WIN32_QEMU_MIN" ]; then
    ZV_WIN32_WHY="qemu-user ${major:-?} from $codename-backports is older than $ZV_WIN32_QEMU_MIN"
    return 1
  fi
}

zv_win32_binfmt() {
  # Mounts binfmt_misc and registers i386 ELF programs for qemu-i386 unless an
  # entry for them exists already (from here or from qemu-user-binfmt).
  if [ ! -e "$ZV_WIN32_BINFMT/register" ]; then
    if ! grep -qw binfmt_misc /proc/filesystems; then
      zv_win32_root modprobe binfmt_misc >/dev/null 2>&1
      if ! grep -qw binfmt_misc /proc/filesystems; then
        ZV_WIN32_WHY="the kernel has no binfmt_misc"; return 1
      fi
    fi
    zv_win32_root mount -t binfmt_misc binfmt_misc "$ZV_WIN32_BINFMT" ||
      { ZV_WIN32_WHY="binfmt_misc cannot be mounted"; return 1; }
  fi
  if [ "$(cat "$ZV_WIN32_BINFMT/status")" != enabled ]; then
    echo 1 | zv_win32_root tee "$ZV_WIN32_BINFMT/status" >/dev/null ||
      { ZV_WIN32_WHY="binfmt_misc is disabled and cannot be enabled"; return 1; }
  fi
  local entry
  for entry in "$ZV_WIN32_BINFMT"/*; do
    case ${entry##*/} in register | status) continue ;; esac
    if grep -qE "^interpreter .*/qemu-i386(-static)?\$|^magic $ZV_WIN32_MAGIC_HEX\$" "$entry" 2>/dev/null; then
      if [ "$(head -1 "$entry")" != enabled ]; then
        echo 1 | zv_win32_root tee "$entry" >/dev/null ||
          { ZV_WIN32_WHY="the i386 entry ${entry##*/} is disabled and cannot be enabled"; return 1; }
      fi
      # An entry registered with flag F holds the qemu binary that was there
      # when it was made; after an upgrade it still starts the old one.
      local major
      major=$(zv_win32_qemu_major)
      [ -n "$major" ] && [ "$major" -ge "$ZV_WIN32_QEMU_MIN" ] && return 0
      echo "dropping the i386 entry ${entry##*/}: it starts qemu-i386 ${major:-?}"
      echo -1 | zv_win32_root tee "$entry" >/dev/null ||
        { ZV_WIN32_WHY="the i386 entry ${entry##*/} starts an old qemu and cannot be dropped"; return 1; }
    fi
  done
  [ -x "$ZV_WIN32_QEMU" ] || { ZV_WIN32_WHY="no $ZV_WIN32_QEMU (qemu-user)"; return 1; }
  echo "registering i386 ELF programs for $ZV_WIN32_QEMU"
  printf '%s' ":qemu-i386:M::$ZV_WIN32_MAGIC:$ZV_WIN32_MASK:$ZV_WIN32_QEMU:OCF" |
    zv_win32_root tee "$ZV_WIN32_BINFMT/register" >/dev/null ||
    { ZV_WIN32_WHY="cannot register i386 programs with binfmt_misc"; return 1; }
}

zv_win32_runtime_ensure() {
  ZV_WIN32_WHY=""
  zv_win32_packages || return 1
  zv_win32_qemu || return 1
  zv_win32_binfmt || return 1
  # The proof: the 32-bit loader itself is an i386 program.
  local version
  version=$(timeout 120 "$ZV_WIN32_LOADER" --version 2>/dev/null)
  case $version in
    wine-*) return 0 ;;
    *) ZV_WIN32_WHY="$ZV_WIN32_LOADER does not run (no 32-bit emulation)"; return 1 ;;
  esac
}
