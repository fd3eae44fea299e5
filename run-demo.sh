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
"$here/tools/install-prerequisites.sh"
BUILD_DIR="$build" "$here/tools/build.sh" >/dev/null
source "$here/tools/wine-env.sh"
wine_env_start "$build"

if [ $# -eq 0 ]; then
  set -- --backend directsound --tone 1000 --seconds 3 --rate 48000
fi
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
