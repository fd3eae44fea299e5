#!/usr/bin/env bash
# The main job: installs what is needed, builds sonbridge.dll and the
# command-line host, and runs the host on the plug-in under Wine. With no
# arguments it plays a 3-second 1 kHz tone through DirectSound on the
# default device, which the ALSA file device in the build tree records; the
# card's output is then saved as a WAV file. Arguments go to sonbridge-host
# instead of the demonstration's (./run-demo.sh --list, --help, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/build}

# One line a step: on a fresh machine the first two take minutes.
step() { echo "run-demo: $*" >&2; }
step "installing what the build and Wine need (nothing when it is there)"
"$here/tools/install-prerequisites.sh"
# Only what the demonstration runs: the plug-in, the host and the converter
# of the card's output; the tests and benchmarks are ./run-tests.sh's.
step "building sonbridge.dll, sonbridge-host.exe and raw-to-wav.exe in $build"
log="$build/demo-build.log"
mkdir -p "$build"
if ! BUILD_DIR="$build" BUILD_TARGETS="sonbridge sonbridge-host raw-to-wav" \
    "$here/tools/build.sh" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run-demo: the build failed; its whole output is in $log" >&2
  exit 1
fi
step "starting Wine with a prefix of its own in $build (the first start takes a while)"
source "$here/tools/wine-env.sh"
wine_env_start "$build"

if [ $# -eq 0 ]; then
  set -- --backend directsound --tone 1000 --seconds 3 --rate 48000
  step "playing a 1000 Hz tone for 3 s through the plug-in on Wine's DirectSound"
else
  step "running sonbridge-host.exe $*"
fi
echo
rm -f "$SONBRIDGE_PLAYBACK_FILE"
wine "$build/bin/sonbridge-host.exe" "$@"

# Wine's mix of everything played, as the card's output would be heard; a
# run that played nothing (--list, --help) leaves nothing worth keeping.
output="$build/card-output.wav"
if [ -s "$SONBRIDGE_PLAYBACK_FILE" ]; then
  heard=$(wine "$build/bin/raw-to-wav.exe" "$(winepath -w "$SONBRIDGE_PLAYBACK_FILE")" \
    "$(winepath -w "$output")")
  case "$heard" in
    *silent*) rm -f "$output" ;;
    *)
      echo
      echo "The card's output, as Wine's mixer sent it to the sound device:"
      echo "  $heard"
      echo "  saved as $output"
      ;;
  esac
fi
