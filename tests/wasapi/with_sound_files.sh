#!/usr/bin/env bash
# Runs a command with ALSA's default device on files: playback into
# DIR/home/play.raw (SONBRIDGE_PLAYBACK_FILE), capture from DIR/home/in.raw
# (SONBRIDGE_CAPTURE_FILE), both on ALSA's null device, which is not paced in
# real time. in.raw is made here: 30 s of float32 stereo at 48000 Hz whose
# sample n (counted over both channels) is ((n % 40000) - 20000) / 32768.
#   with_sound_files.sh DIR COMMAND [ARGS...]
# A second device, "second", plays into DIR/home/play2.raw and captures from
# in.raw too; Wine lists it once the registry names it (ALSAOutputDevices,
# ALSAInputDevices), as a test of a change of default device does.
# The command runs in the Wine environment it was given, bounded by 180
# seconds; its exit code is the script's.
set -euo pipefail
dir=$1
shift
mkdir -p "$dir/home"
dir=$(cd "$dir" && pwd)
rm -f "$dir/home/play.raw" "$dir/home/play2.raw"
python3 - "$dir/home/in.raw" <<'PY'
import struct, sys
n = 48000 * 2 * 30
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<%df' % n, *[((i % 40000) - 20000) / 32768.0 for i in range(n)]))
PY
cat > "$dir/home/.asoundrc" <<ASOUND
pcm.!default {
  type asym
  playback.pcm { type file slave.pcm "null" file "$dir/home/play.raw" format "raw" }
  capture.pcm { type file slave.pcm "null" file "/dev/null" infile "$dir/home/in.raw" format "raw" }
}
pcm.second {
  type asym
  playback.pcm { type file slave.pcm "null" file "$dir/home/play2.raw" format "raw" }
  capture.pcm { type file slave.pcm "null" file "/dev/null" infile "$dir/home/in.raw" format "raw" }
}
pcm.null { type null }
ctl.!default { type hw card 0 }
ASOUND
HOME="$dir/home" SONBRIDGE_PLAYBACK_FILE="$dir/home/play.raw" \
  SONBRIDGE_SECOND_PLAYBACK_FILE="$dir/home/play2.raw" \
  SONBRIDGE_CAPTURE_FILE="$dir/home/in.raw" timeout 180 "$@"
