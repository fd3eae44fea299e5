# Sourced by the run scripts: a private Wine world inside a build tree.
#   wine_env_start BUILD_DIR   fresh WINEPREFIX, a HOME whose .asoundrc gives
#                              ALSA a null capture device and a file playback
#                              device, an Xvfb display, a persistent wineserver
#   wine_env_stop              ends what wine_env_start started
#   wine_env_start_worlds BUILD_DIR
#                              the same prefix, made ready for the tests to
#                              copy: each test runs in a world of its own
#                              made from it by tools/wine-world.sh
#   wine_env_stop_worlds       ends whatever a test's world left running
#   wine_env_asoundrc HOME FILE, wine_env_xvfb
#                              the .asoundrc and the display of a world
# The playback device writes Wine's mix (float32 stereo, 48000 Hz) to
# $SONBRIDGE_PLAYBACK_FILE.

# HOME/.asoundrc: ALSA's default device with a null capture side and a
# playback side that writes into PLAYBACK_FILE.
wine_env_asoundrc() {
  local home=$1 playback=$2
  cat > "$home/.asoundrc" <<ASOUND
pcm.!default {
  type asym
  playback.pcm { type file slave.pcm "null" file "$playback" format "raw" }
  capture.pcm { type null }
}
pcm.null { type null }
ctl.!default { type hw card 0 }
ASOUND
}

# An Xvfb display: DISPLAY set, its process id in WINE_ENV_XVFB_PID. Xvfb
# picks a free display itself and writes its number once it listens, so
# that runs and test worlds starting at once never take the same one.
wine_env_xvfb() {
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" \
    </dev/null >/dev/null 2>&1 &
  WINE_ENV_XVFB_PID=$!
  local tries=0
  until [ -s "$display_file" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null; then
      echo "Xvfb did not start" >&2
      rm -f "$display_file"
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"
}

wine_env_start() {
  local build=$1
  export WINEPREFIX="$build/wineprefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export HOME="$build/home"
  export SONBRIDGE_PLAYBACK_FILE="$HOME/play.raw"
  mkdir -p "$HOME"
  wine_env_asoundrc "$HOME" "$SONBRIDGE_PLAYBACK_FILE"

  wine_env_xvfb || return 1

  # A persistent wineserver makes each Wine process start in milliseconds. It
  # holds the terminal's output open otherwise, so it gets none. A server of
  # an earlier run that is still ending would take the new run's processes
  # with it: it is waited for first. wineserver puts itself in the background
  # once it listens, so nothing below can start a second one of its own.
  # The server starts in the prefix's folder: a fresh build has none yet.
  mkdir -p "$WINEPREFIX"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1
  # wineboot also starts Wine's services (services.exe, rpcss ...), here with
  # no output of ours. Started by a test's wine process instead, as happens
  # when the prefix already exists, they would inherit ctest's output pipe
  # and ctest would wait for them until the wineserver ends.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
  else
    wineboot </dev/null >/dev/null 2>&1
  fi
  # A crashing test prints its backtrace and ends, instead of waiting under
  # Wine's crash dialog on the invisible display until ctest's timeout.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  trap wine_env_stop EXIT
}

wine_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=
  fi
}

wine_env_start_worlds() {
  local build=$1
  wine_env_start "$build" || return 1
  # The prefix's server is ended, which writes its registry to disk, and the
  # prefix is left alone from here on: the tests copy it.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wine_env_stop
  export SONBRIDGE_WINE_TEMPLATE="$WINEPREFIX"
  export SONBRIDGE_WORLDS="$build/worlds"
  export SONBRIDGE_WORLD_DESKTOP="$build/bin/wine_world_desktop.exe"
  unset DISPLAY
  rm -rf "$SONBRIDGE_WORLDS"
  mkdir -p "$SONBRIDGE_WORLDS"
  trap wine_env_stop_worlds EXIT
}

# A test that passed has ended its world; one that failed or was stopped by
# ctest's timeout may have left its server, Wine processes and display.
wine_env_stop_worlds() {
  local world
  for world in "${SONBRIDGE_WORLDS:-/nonexistent}"/*/; do
    [ -d "$world/prefix" ] || continue
    WINEPREFIX="${world%/}/prefix" timeout 20 wineserver -k >/dev/null 2>&1 || true
    # The display of this run's world, if it still is one.
    local pid
    pid=$(cat "$world/xvfb.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -q "^Xvfb -displayfd"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}
