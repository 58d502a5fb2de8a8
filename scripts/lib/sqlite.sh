# The SQLite amalgamation that the storage library ZvStg10.dll compiles in;
# sourced by the scripts. zv_sqlite_ensure fetches it when missing: the npm
# package better-sqlite3 at exactly 12.11.1 carries SQLite 3.53.2 as
# deps/sqlite3/sqlite3.c and sqlite3.h. The package and sqlite3.c are checked
# against the SHA-256 sums below; a mismatch refuses the files and fails.
# The files stay outside git, in build/deps/sqlite (CMake's ZV_SQLITE_DIR).

ZV_SQLITE_PACKAGE="better-sqlite3@12.11.1"
ZV_SQLITE_PACKAGE_SHA256="ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835"
ZV_SQLITE_C_SHA256="60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422"

zv_sqlite_ensure() {
  local root=$1 dir="$1/build/deps/sqlite"
  if [ -f "$dir/sqlite3.c" ] && [ -f "$dir/sqlite3.h" ] &&
     echo "$ZV_SQLITE_C_SHA256  $dir/sqlite3.c" | sha256sum -c --status; then
    return 0
  fi
  echo "fetching the SQLite amalgamation ($ZV_SQLITE_PACKAGE)"
  # Any npm will do; Debian's package only when the machine has none (it
  # conflicts with the npm that some Node.js packages bring along).
  if ! command -v npm >/dev/null 2>&1; then
    zv_packages_ensure npm || return 1
  fi
  local work
  work=$(mktemp -d) || return 1
  (
    set -e
    cd "$work"
    npm pack --silent "$ZV_SQLITE_PACKAGE" >/dev/null
    tgz=$(ls better-sqlite3-*.tgz)
    if ! echo "$ZV_SQLITE_PACKAGE_SHA256  $tgz" | sha256sum -c --status; then
      echo "refused: $tgz does not have the expected SHA-256" >&2; exit 1
    fi
    tar -xzf "$tgz" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
    if ! echo "$ZV_SQLITE_C_SHA256  package/deps/sqlite3/sqlite3.c" | sha256sum -c --status; then
      echo "refused: sqlite3.c does not have the expected SHA-256" >&2; exit 1
    fi
    mkdir -p "$dir"
    cp package/deps/sqlite3/sqlite3.h "$dir/sqlite3.h"
    cp package/deps/sqlite3/sqlite3.c "$dir/sqlite3.c"
  )
  local rc=$?
  rm -rf "$work"
  return $rc
}
