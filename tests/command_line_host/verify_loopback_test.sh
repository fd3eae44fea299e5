#!/usr/bin/env bash
# sonbridge-host --verify through a loopback inside JACK (run by
# tools/paced-sound.sh with PACED_SOUND_LOOPBACK=1): for each frame size, a
# run of SECONDS in which every frame of the counter comes back exact on
# every looped channel, and the plug-in reports no dropout the counter did
# not see. The tool's own verdict is its exit code; the lines it printed are
# shown either way.
#   verify_loopback_test.sh TOOL_EXE SECONDS FRAME_SIZES [TOOL_ARGS...]
# FRAME_SIZES is a comma-separated list, e.g. 64,256,1024.
set -uo pipefail
tool=$1
seconds=$2
sizes=$3
shift 3

failed=0
for size in ${sizes//,/ }; do
  out=$(wine "$tool" --verify --rate 48000 --frame-size "$size" --seconds "$seconds" "$@" 2>&1 |
    tr -d '\r')
  status=${PIPESTATUS[0]}
  echo "--- frame size $size: exit $status"
  printf '%s\n' "$out" | sed -n '/^Summary/,$p' | grep -E "back-end|block length|run  |dropouts|channel|after lock-on|result|sonbridge-host:"
  if [ "$status" -ne 0 ]; then
    printf '%s\n' "$out" | tail -n 40
    failed=1
  elif ! printf '%s\n' "$out" | grep -q '^  result *exact'; then
    echo "FAILED: exit 0 without an exact result"
    failed=1
  fi
done
exit "$failed"
