# Shared steps of tools/run-tests and tools/play-scene: one run at a time per build tree,
# set-up, build, and a Wine session (an Xvfb display when none is set, a win32 prefix in the
# build tree, a persistent wineserver), torn down again at the end.

HX_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HX_BUILD=${HX_BUILD:-$HX_TOP/build}
hx_say() { printf '[%s] %s\n' "$(basename "$0")" "$*"; }
hx_fail() { printf '[%s] FAILED: %s\n' "$(basename "$0")" "$*" >&2; exit 1; }

# Two runs on one build tree would share its build, its display file and its Wine server
# (the second run's wineserver -k ends the first's): a run waits for the one before it. The
# lock is held until the script ends.
hx_lock() {
  mkdir -p "$HX_BUILD"
  exec 9>"$HX_BUILD/.run-lock"
  if ! flock -n 9; then
    hx_say "waiting for the other run on $HX_BUILD"
    flock 9 || hx_fail "locking $HX_BUILD"
  fi
}

hx_prepare() {
  "$HX_TOP/tools/setup.sh" || hx_fail "set-up"
  "$HX_TOP/tools/bullet.sh" "$HX_BUILD" || hx_fail "Bullet"
  hx_say "configuring and building in $HX_BUILD"
  cmake -S "$HX_TOP" -B "$HX_BUILD" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$HX_TOP/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
    >"$HX_BUILD/configure.log" 2>&1 || { tail -n 40 "$HX_BUILD/configure.log" >&2; hx_fail "configuring"; }
  cmake --build "$HX_BUILD" -j "$(nproc)" >"$HX_BUILD/build.log" 2>&1 \
    || { grep -E 'error|Error' -A3 "$HX_BUILD/build.log" | head -n 60 >&2; hx_fail "building (see $HX_BUILD/build.log)"; }
}

HX_XVFB_PID=""
hx_wine_start() {
  export WINEPREFIX="$HX_BUILD/wineprefix" WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -z "${DISPLAY:-}" ]; then
    local fifo="$HX_BUILD/.xvfb-display"
    rm -f "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 9>&- &
    HX_XVFB_PID=$!
    for _ in $(seq 50); do [ -s "$fifo" ] && break; sleep 0.1; done
    [ -s "$fifo" ] || hx_fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$fifo")"
    hx_say "started Xvfb on $DISPLAY"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    hx_say "making the Wine prefix $WINEPREFIX"
    wineboot -i >"$HX_BUILD/wineboot.log" 2>&1 || { tail -n 20 "$HX_BUILD/wineboot.log" >&2; hx_fail "wineboot"; }
  fi
  # One server for every test program instead of one per start.
  wineserver -k >/dev/null 2>&1 || true
  # Started without the run's lock, which a server outliving the run would otherwise keep.
  wineserver -p 9>&- || hx_fail "wineserver"
  # The prefix's services start with the first program and outlive it; started here, they
  # do not hold the output pipes of the test programs open.
  wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
}

hx_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$HX_XVFB_PID" ]; then
    kill "$HX_XVFB_PID" >/dev/null 2>&1 || true
    wait "$HX_XVFB_PID" 2>/dev/null || true
  fi
}
