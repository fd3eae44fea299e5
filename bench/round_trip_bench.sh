#!/usr/bin/env bash
# The round trip through the host (card input side -> host -> card output
# side) under JACK pacing, with the card's outputs looped to its inputs
# inside JACK: WASAPI shared, WASAPI exclusive (polled under Wine) and
# DirectSound side by side, at frame sizes 64, 256, 1024 and 8192, 48 kHz.
# Each figure is sonbridge-host --latency's median over its impulses; the
# range shows how steady the path was. Prints figures, asserts nothing.
#   bench/round_trip_bench.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-8}
tool="$build/bin/sonbridge-host.exe"
dir="$build/round-trip-bench"
mkdir -p "$dir"

measure() {  # FRAMES ARGS... -> "measured reported range"
  local frames=$1
  shift
  local out
  out=$(PACED_SOUND_LOOPBACK=1 "$here/tools/paced-sound.sh" "$dir" wine "$tool" "$@" --latency \
          --seconds "$seconds" --rate 48000 --frame-size "$frames" --record "$dir/in.wav" 2>&1 |
          tr -d '\r') || true
  local measured reported range
  measured=$(printf '%s\n' "$out" | sed -n 's/^  measured *\([0-9]*\) frames (\([0-9.]*\) ms).*/\2/p')
  reported=$(printf '%s\n' "$out" | sed -n 's/^  reported .* = [0-9]* frames (\([0-9.]*\) ms).*/\1/p')
  range=$(printf '%s\n' "$out" | sed -n 's/.*came back \([0-9]*\) to \([0-9]*\) frames.*/\1-\2/p')
  printf '%s %s %s' "${measured:--}" "${reported:--}" "${range:-steady}"
}

printf '%-10s  %-28s  %-28s  %-28s\n' "frame size" "WASAPI shared ms (reported)" \
  "WASAPI exclusive ms (rep.)" "DirectSound ms (reported)"
for frames in 64 256 1024 8192; do
  read -r sm sr srange <<<"$(measure "$frames" --backend wasapi)"
  read -r xm xr xrange <<<"$(measure "$frames" --exclusive)"
  read -r dm dr drange <<<"$(measure "$frames" --backend directsound)"
  printf '%-10s  %-28s  %-28s  %-28s\n' "$frames" "$sm ($sr) $srange" "$xm ($xr) $xrange" \
    "$dm ($dr) $drange"
done
