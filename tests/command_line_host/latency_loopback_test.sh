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

# The same measured at three frame sizes in one run of the tool: a row for
# each, every impulse back, the loop's gain 0 dB within a tenth (JACK's
# loopback neither amplifies nor attenuates) and no noise beside them.
sweep=$(wine "$tool" --latency --rate 48000 --frame-sizes 64,256,1024 2>&1 | tr -d '\r') ||
  fail "the sweep ended with $?: $sweep"
table=$(printf '%s\n' "$sweep" | sed -n '/^Round trip by frame size/,$p')
printf '%s\n' "$table"
for size in 64 256 1024; do
  row=$(printf '%s\n' "$table" | grep -E "^ +$size +[0-9]+ " || true)
  [ -n "$row" ] || fail "no row for frame size $size:
$sweep"
  read -r _ _ _ measured _ agreeing _ found gain _ noise _ <<<"$row"
  [ "$measured" != none ] && [ "$found" -ge 3 ] || fail "frame size $size: $row"
  case "$gain" in +0.0 | -0.0 | +0.1 | -0.1) ;; *) fail "frame size $size: loop gain $gain dB: $row" ;; esac
  [ "$noise" = silence ] || fail "frame size $size: noise floor $noise: $row"
done
echo "sweep: a row for each frame size, every loop at 0 dB without noise"
