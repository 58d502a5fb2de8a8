# Configure and build one tree from CMakePresets.json: zv_build PRESET
zv_build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}
