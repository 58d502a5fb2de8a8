# Wine sessions for the Windows build trees; sourced by the other scripts.
#
# Each tree has its own prefix (<tree>/wineprefix). A session is one
# persistent wineserver for that prefix and, when DISPLAY is unset, a private
# Xvfb display recorded in <tree>/xvfb.*. wine_session_up starts what is not
# running yet and may be called again and again (CTest's emulator calls it for
# every test); wine_session_down stops both.

wine_env() {
  local tree=$1
  export WINEPREFIX="$tree/wineprefix"
  export WINEDEBUG=-all
  # No Mono or Gecko download dialogs in a new prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

wine_xvfb_up() {
  local tree=$1
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  if [ -f "$tree/xvfb.pid" ] && kill -0 "$(cat "$tree/xvfb.pid")" 2>/dev/null; then
    DISPLAY=$(cat "$tree/xvfb.display"); export DISPLAY; return 0
  fi
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  setsid Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 </dev/null 9>&- &
  echo $! > "$tree/xvfb.pid"
  echo ":$n" > "$tree/xvfb.display"
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  export DISPLAY=":$n"
}

wineserver_bin() {
  # The 64-bit server serves 32-bit programs of the same prefix too.
  if [ -x /usr/lib/wine/wineserver64 ]; then echo /usr/lib/wine/wineserver64; else echo wineserver; fi
}

wine_session_up() {
  local tree=$1 loader=${2:-/usr/lib/wine/wine64}
  mkdir -p "$tree"
  wine_env "$tree"
  (
    flock 9
    wine_xvfb_up "$tree"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$loader" wineboot -i >/dev/null 2>&1 9>&- || true
      "$(wineserver_bin)" -w
    fi
    # -p keeps the server alive between programs; a second start while one
    # runs for this prefix fails, and then the session is already up. A new
    # server gets its background programs (services, explorer) started here,
    # so that they do not inherit the output pipe of the first test, which
    # would keep CTest waiting for its end.
    if "$(wineserver_bin)" -p >/dev/null 2>&1 9>&-; then
      "$loader" wineboot >/dev/null 2>&1 </dev/null 9>&- || true
    fi
  ) 9>"$tree/.wine.lock"
  if [ -z "${DISPLAY:-}" ] && [ -f "$tree/xvfb.display" ]; then
    DISPLAY=$(cat "$tree/xvfb.display"); export DISPLAY
  fi
}

wine_session_down() {
  local tree=$1
  [ -d "$tree" ] || return 0
  wine_env "$tree"
  if [ -d "$WINEPREFIX" ]; then "$(wineserver_bin)" -k >/dev/null 2>&1 || true; fi
  if [ -f "$tree/xvfb.pid" ]; then
    kill "$(cat "$tree/xvfb.pid")" 2>/dev/null || true
    # The display is gone: a later session must not take it for a live one.
    [ "${DISPLAY:-}" = "$(cat "$tree/xvfb.display" 2>/dev/null)" ] && unset DISPLAY
    rm -f "$tree/xvfb.pid" "$tree/xvfb.display"
  fi
}
