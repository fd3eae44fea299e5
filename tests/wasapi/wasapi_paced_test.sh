#!/usr/bin/env bash
# sonbridge-host on WASAPI shared mode, paced in real time by JACK with the
# card's outputs looped to its inputs (tools/paced-sound.sh with
# PACED_SOUND_LOOPBACK=1), frame size 256 at 48 kHz: the triggers come at the
# block period by the wall clock (within 10 %), nothing drops out, and the
# round trip the impulses show lies within one period (480 frames) of the
# latencies the plug-in reports.
#   wasapi_paced_test.sh TOOL_EXE RECORDING
set -euo pipefail
tool=$1
recording=$2

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

out=$(wine "$tool" --backend wasapi --latency --seconds 6 --rate 48000 --frame-size 256 \
        --record "$recording" 2>&1 | tr -d '\r') || fail "the tool ended with $?: $out"
printf '%s\n' "$out" | grep -E "block length|triggers  |dropouts|measured|reported|difference" || true

read -r received predicted <<<"$(printf '%s\n' "$out" |
  sed -n 's/^  triggers *\([0-9]*\) received, \([0-9.]*\) predicted.*/\1 \2/p')"
[ -n "${received:-}" ] || fail "no trigger count: $out"
awk -v r="$received" -v p="$predicted" 'BEGIN { d = r - p; if (d < 0) d = -d; exit !(d <= 0.1 * p) }' ||
  fail "$received triggers where the wall clock predicts $predicted"
if printf '%s\n' "$out" | grep -q "^  dropouts .*samples were lost"; then
  fail "samples were lost: $(printf '%s\n' "$out" | grep '^  dropouts')"
fi

measured=$(printf '%s\n' "$out" | sed -n 's/^  measured *\([0-9]*\) frames.*/\1/p')
reported=$(printf '%s\n' "$out" | sed -n 's/^  reported .* = \([0-9]*\) frames.*/\1/p')
[ -n "$measured" ] && [ -n "$reported" ] || fail "no round trip measured: $out"
difference=$((measured > reported ? measured - reported : reported - measured))
[ "$difference" -le 480 ] || fail "round trip $measured frames, reported $reported: more than a period apart"
echo "WASAPI round trip: measured $measured frames, reported $reported"
