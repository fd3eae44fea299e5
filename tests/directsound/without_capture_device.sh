#!/usr/bin/env bash
# Runs a command on a machine whose sound system has no recording device:
# ALSA's default device plays into a file, and its capture side names a card
# that does not exist, so it cannot open.
#   without_capture_device.sh DIR COMMAND [ARGS...]
# DIR receives the HOME whose .asoundrc the command's Wine processes read, and
# the playback file, named to the command in SONBRIDGE_PLAYBACK_FILE. The
# command runs in the Wine environment it was given, bounded by 120 seconds;
# its exit code is the script's.
set -euo pipefail
dir=$1
shift
mkdir -p "$dir/home"
dir=$(cd "$dir" && pwd)
cat > "$dir/home/.asoundrc" <<ASOUND
pcm.!default {
  type asym
  playback.pcm { type file slave.pcm "null" file "$dir/home/play.raw" format "raw" }
  capture.pcm { type hw card 99 }
}
pcm.null { type null }
ctl.!default { type hw card 0 }
ASOUND
HOME="$dir/home" SONBRIDGE_PLAYBACK_FILE="$dir/home/play.raw" timeout 120 "$@"
