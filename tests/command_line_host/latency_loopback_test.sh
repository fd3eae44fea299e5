#!/usr/bin/env bash
# sonbridge-host --latency on Wine's DirectSound paced by JACK, with the
# card's outputs looped to its inputs inside JACK (run by tools/paced-sound.sh
# with PACED_SOUND_LOOPBACK=1): the impulses come back, and the round trip lies within one block of what the plug-in
# reports (its two-block buffers each way, less what Wine and JACK have not
# yet filled when a block is handed over).
#   latency_loopback_test.sh TOOL_EXE RECORDING
set -euo pipefail
tool=$1
recording=$2

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

out=$(wine "$tool" --latency --rate 48000 --frame-size 1024 --record "$recording" 2>&1 | tr -d '\r') ||
  fail "the tool ended with $?: $out"
printf '%s\n' "$out" | grep -E "block length|measured|reported|difference"
measured=$(printf '%s\n' "$out" |
  sed -n 's/^  measured *\([0-9]*\) frames.*\(all\|the median of\) \([0-9]*\) impulses.*/\1 \3/p')
[ -n "$measured" ] || fail "no round trip measured:
$out"
read -r frames found <<<"$measured"
# On a loaded machine Wine's stream may slip a period now and then: the
# median of what came back is the figure.
[ "$found" -ge 3 ] || fail "only $found impulses came back"
reported=$(printf '%s\n' "$out" | sed -n 's/^  reported .* = \([0-9]*\) frames.*/\1/p')
block=$(printf '%s\n' "$out" | sed -n 's/^  block length *\([0-9]*\) frames.*/\1/p')
[ -n "$reported" ] && [ -n "$block" ] || fail "no reported latency or block length:
$out"
difference=$((frames > reported ? frames - reported : reported - frames))
[ "$difference" -le "$block" ] ||
  fail "measured $frames frames, reported $reported: more than a block ($block) apart"
echo "round trip: measured $frames frames, reported $reported, block $block"
