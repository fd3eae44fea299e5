#!/usr/bin/env bash
# Photographs each instance's settings dialog as a user sees it under Wine:
#   take_screenshots.sh VIEWER_EXE OUTPUT_DIR
# writes OUTPUT_DIR/settings-dialog-card-output-side.png and
# OUTPUT_DIR/settings-dialog-card-input-side.png. Runs inside the Wine world
# of tools/wine-env.sh (DISPLAY, WINEPREFIX and a running wineserver), as the
# test run provides.
set -euo pipefail
viewer=$1
out=$2
if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "take_screenshots.sh: run it inside the test environment (./run-tests.sh -R dialog_screenshots)" >&2
  exit 1
fi
command -v import >/dev/null || { echo "take_screenshots.sh: ImageMagick's import is missing" >&2; exit 1; }

# Without a window manager on the display, Wine draws the caption and frame
# itself only for windows it does not leave to one: the viewer's are such.
wine reg add 'HKCU\Software\Wine\AppDefaults\dialog_viewer.exe\X11 Driver' /v Managed /d N /f \
  >/dev/null 2>&1

mkdir -p "$out"
work=$(mktemp -d "$out/.handshake.XXXXXX")
trap 'rm -rf "$work"; [ -n "${viewer_pid:-}" ] && kill "$viewer_pid" 2>/dev/null || true' EXIT
(cd "$work" && exec wine "$viewer") &
viewer_pid=$!

for side in card-output-side card-input-side; do
  tries=0
  until [ -s "$work/$side.ready" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 "$viewer_pid" 2>/dev/null; then
      echo "take_screenshots.sh: the $side dialog was never shown" >&2
      exit 1
    fi
    sleep 0.1
  done
  read -r left top width height < "$work/$side.ready"
  png="$out/settings-dialog-$side.png"
  import -window root -crop "${width}x${height}+${left}+${top}" +repage "$png"
  touch "$work/$side.taken"
  colours=$(identify -format '%k' "$png")
  echo "$png: ${width}x${height}, $colours colours"
  if [ "$colours" -lt 3 ]; then
    echo "take_screenshots.sh: $png is blank" >&2
    exit 1
  fi
done
wait "$viewer_pid"
viewer_pid=
