# Debian packages the build and the tests need; sourced by the scripts.
# zv_packages_ensure installs the missing ones (one apt-get update, then one
# apt-get install) and does nothing when all are there.

ZV_PACKAGES="cmake make g++ clang libclang-rt-14-dev googletest zlib1g-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-x86-64-dev mingw-w64-i686-dev
  libz-mingw-w64-dev wine64 xvfb xauth x11-apps imagemagick xdotool zip unzip procps util-linux
  postgresql libpq-dev"

zv_packages_missing() {
  local p missing=""
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
  echo "$missing"
}

zv_packages_ensure() {
  # shellcheck disable=SC2086
  local missing
  missing=$(zv_packages_missing $ZV_PACKAGES "$@")
  [ -z "${missing// /}" ] && return 0
  echo "installing:$missing"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  $sudo apt-get install -y --no-install-recommends $missing
}
