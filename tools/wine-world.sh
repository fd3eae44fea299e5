#!/usr/bin/env bash
# Runs one test in a Wine world of its own, so that tests can run side by
# side: nothing one test writes (registry, files in the prefix, HOME, the
# ALSA playback file, the display) is seen by another.
#   tools/wine-world.sh NAME COMMAND [ARGS...]
# The world is made in $SONBRIDGE_WORLDS/NAME from the prefix
# $SONBRIDGE_WINE_TEMPLATE, which wine_env_start_worlds of tools/wine-env.sh
# made once for the run (booted, crash dialog off): a copy of it whose large
# files are hard links (Wine only reads them) and whose registry and .ini
# files are copies of their own. The world has its own wineserver, Xvfb
# display, HOME and .asoundrc (null capture, file playback into
# $HOME/play.raw, named in SONBRIDGE_PLAYBACK_FILE).
#
# Wine's services and its desktop process outlive the processes that start
# them: started by the test, they would hold the test's output open, and
# ctest waits for that. Here they are started before the test with no output
# of it, and whatever of the world is left when the command ends is ended
# with its wineserver. The command's exit code is the script's. The world is
# removed when the command passed and kept for a look when it failed.
set -euo pipefail
name=$1
shift
: "${SONBRIDGE_WINE_TEMPLATE:?run the tests through ./run-tests.sh (it makes the Wine prefix the tests copy)}"
: "${SONBRIDGE_WORLDS:?run the tests through ./run-tests.sh}"
: "${SONBRIDGE_WORLD_DESKTOP:?run the tests through ./run-tests.sh}"
world="$SONBRIDGE_WORLDS/$name"
source "$(dirname "$0")/wine-env.sh"

end_world() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    timeout 20 wineserver -k >/dev/null 2>&1 || true
    timeout 20 wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap end_world EXIT

# A world left by an earlier run of the same test: its server is ended first.
if [ -d "$world/prefix" ]; then
  WINEPREFIX="$world/prefix" timeout 20 wineserver -k >/dev/null 2>&1 || true
fi
rm -rf "$world"
mkdir -p "$world/home"
cp -al "$SONBRIDGE_WINE_TEMPLATE" "$world/prefix"
# What Wine may rewrite in place is the world's own. (The registry is
# written to a new file and renamed, but a copy costs nothing here.)
while IFS= read -r -d '' file; do
  cp --remove-destination "$SONBRIDGE_WINE_TEMPLATE/${file#"$world/prefix/"}" "$file"
done < <(find "$world/prefix" -type f \( -name '*.reg' -o -name '*.ini' \) -print0)
rm -f "$world/prefix/wineserver"

export WINEPREFIX="$world/prefix"
export HOME="$world/home"
export SONBRIDGE_PLAYBACK_FILE="$HOME/play.raw"
wine_env_asoundrc "$HOME" "$SONBRIDGE_PLAYBACK_FILE"
if ! wine_env_xvfb; then
  echo "wine-world: no display for $name" >&2
  exit 1
fi
xvfb_pid=$WINE_ENV_XVFB_PID
echo "$xvfb_pid" >"$world/xvfb.pid"

# The world's server, services and desktop, none with the test's output.
wineserver -p </dev/null >/dev/null 2>&1
if ! timeout 60 wineboot </dev/null >"$world/wineboot.log" 2>&1; then
  echo "wine-world: wineboot failed for $name:" >&2
  cat "$world/wineboot.log" >&2
  exit 1
fi
wine "$SONBRIDGE_WORLD_DESKTOP" </dev/null >"$world/desktop" 2>&1 &
tries=0
until grep -q ready "$world/desktop" 2>/dev/null; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ]; then
    echo "wine-world: the desktop did not open for $name: $(cat "$world/desktop")" >&2
    exit 1
  fi
  sleep 0.05
done

status=0
"$@" || status=$?
if [ "$status" -eq 0 ]; then
  end_world
  trap - EXIT
  rm -rf "$world"
else
  echo "wine-world: $name ended with $status; its world is kept in $world" >&2
fi
exit "$status"
