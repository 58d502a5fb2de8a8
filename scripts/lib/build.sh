# Configure and build one tree from CMakePresets.json: zv_build PRESET
# (from the project's root folder). The SQLite amalgamation that the storage
# library compiles in is fetched first when missing (scripts/lib/sqlite.sh).
. "$(dirname "${BASH_SOURCE[0]}")/sqlite.sh"

zv_build() {
  local preset=$1
  zv_sqlite_ensure "$PWD" || return 1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}
