#!/usr/bin/env bash
# CPU per second of audio: sonbridge-host playing a tone through each
# back-end that a clock paces here (DirectSound, WASAPI shared and
# exclusive), under JACK's pacing, at frame sizes 256 and 1024, 48 kHz. The
# figure is the whole Wine process's user and system time over the run,
# divided by the seconds of audio it played: milliseconds of CPU a second.
# The test ASIO driver switches buffers as fast as it is asked, not at a
# card's rate, so ASIO has no figure here. Prints figures, asserts nothing.
#   bench/cpu_per_second_bench.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-20}
tool="$build/bin/sonbridge-host.exe"
dir="$build/cpu-per-second-bench"
mkdir -p "$dir"

# ARGS... -> "ms-per-second user-ms system-ms"; "- - -" when the run failed.
measure() {
  local times="$dir/times.txt"
  rm -f "$times"
  "$here/tools/paced-sound.sh" "$dir" /usr/bin/time -f "%x %U %S" -o "$times" wine "$tool" "$@" \
    --seconds "$seconds" --rate 48000 --tone 440 >"$dir/run.log" 2>&1 || true
  local status user system
  read -r status user system < <(tail -n 1 "$times" 2>/dev/null || true) || true
  if [[ "${status:-}" != 0 ]]; then
    printf -- '- - -'
    return
  fi
  awk -v u="$user" -v s="$system" -v t="$seconds" \
    'BEGIN { printf "%.1f %.0f %.0f", (u + s) * 1000 / t, u * 1000, s * 1000 }'
}

printf '%-10s  %-34s  %-34s  %-34s\n' "frame size" "DirectSound ms/s (user, system)" \
  "WASAPI shared ms/s (user, system)" "WASAPI exclusive ms/s (user, sys.)"
for frames in 256 1024; do
  read -r dm du ds <<<"$(measure --backend directsound --frame-size "$frames")"
  read -r sm su ss <<<"$(measure --backend wasapi --frame-size "$frames")"
  read -r xm xu xs <<<"$(measure --exclusive --frame-size "$frames")"
  printf '%-10s  %-34s  %-34s  %-34s\n' "$frames" "$dm ($du, $ds)" "$sm ($su, $ss)" "$xm ($xu, $xs)"
done
