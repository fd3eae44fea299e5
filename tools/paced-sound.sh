#!/usr/bin/env bash
# Runs a command with Wine's sound paced in real time: JACK's dummy driver
# (a server of this run's own) behind ALSA's JACK plug-in as ALSA's default
# device, so that DirectSound's blocks come at the card's rate, which the
# null device of tools/wine-env.sh does not do (it runs about three times
# too fast).
#   tools/paced-sound.sh DIR COMMAND [ARGS...]
# DIR receives the HOME whose .asoundrc the command's Wine processes read,
# and the server's log. The command runs with HOME and JACK_DEFAULT_SERVER
# set and the Wine environment it was given; its exit code is the script's.
# The server is started and stopped by its own process id, and every wait
# is bounded: the command too, by PACED_SOUND_TIMEOUT seconds (default 240),
# so that the script, not a caller's timeout, is what ends the server.
# With PACED_SOUND_LOOPBACK=1 the card's outputs are looped to its inputs.
#
# The server and its clients run in a /dev/shm of their own (a tmpfs in a
# mount namespace of this script's, which needs root), so that servers of
# tests side by side never meet. JACK's clients keep a metadata store under
# /dev/shm whose layout differs between the 64-bit build of the library (the
# server and the JACK tools here) and the 32-bit one (Wine's clients): a
# client of the other build cannot open the store the first one made. The
# command therefore runs in a namespace nested in this one, where the
# store's folder is one of its own: each build of the library meets only its
# own store, and both see the server's shared memory and sockets.
set -euo pipefail
if [ "${PACED_SOUND_PRIVATE_SHM:-}" != "$$" ]; then
  exec unshare -m bash -c 'mount -t tmpfs -o size=512m tmpfs /dev/shm &&
    PACED_SOUND_PRIVATE_SHM=$$ exec bash "$0" "$@"' "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
shift
rate=48000
period=256

mkdir -p "$dir/home"
dir=$(cd "$dir" && pwd)
server="sonbridge-$$"
# The plug-in's clients need a name: without one ALSA's JACK plug-in cuts a
# client name from the tail of the program's path.
cat > "$dir/home/.asoundrc" <<ASOUND
pcm.!default { type asym playback.pcm "jp" capture.pcm "jc" }
pcm.jp { type plug slave.pcm "jo" }
pcm.jo { type jack name "sb-out" playback_ports { 0 system:playback_1 1 system:playback_2 } }
pcm.jc { type plug slave.pcm "ji" }
pcm.ji { type jack name "sb-in" capture_ports { 0 system:capture_1 1 system:capture_2 } }
ctl.!default { type hw card 0 }
ASOUND

JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -d dummy -r "$rate" -p "$period" \
  </dev/null >"$dir/jackd.log" 2>&1 &
jackd_pid=$!
loopback_pid=""

stop_process() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
stop_server() {
  [ -z "$loopback_pid" ] || stop_process "$loopback_pid"
  stop_process "$jackd_pid"
}
trap stop_server EXIT

if ! timeout 20 jack_wait -s "$server" -w -t 15 >/dev/null 2>&1; then
  echo "paced-sound: the JACK server $server did not start:" >&2
  cat "$dir/jackd.log" >&2
  exit 1
fi

# PACED_SOUND_LOOPBACK=1: the plug-in's output ports are connected to its
# input ports, as a cable from the card's output to its input would be, by
# a client of the server's own (tools/jack-loopback.c) that hears of every
# port the moment it is registered (Wine opens its streams again, at times
# under a new name, when it starts them). The command starts only once it
# listens, so the loop is there before the first frame. What it saw, with
# the time, is in DIR/loopback.log.
if [ "${PACED_SOUND_LOOPBACK:-0}" = 1 ]; then
  if ! cc -O2 -Wall -o "$dir/jack-loopback" "$here/jack-loopback.c" -ljack 2>"$dir/loopback-build.log"; then
    echo "paced-sound: cannot build the loopback client (libjack-jackd2-dev):" >&2
    cat "$dir/loopback-build.log" >&2
    exit 1
  fi
  rm -f "$dir/loopback.ready"
  JACK_DEFAULT_SERVER="$server" "$dir/jack-loopback" sb-out sb-in "$dir/loopback.ready" \
    </dev/null >"$dir/loopback.log" 2>&1 &
  loopback_pid=$!
  for _ in $(seq 100); do
    if [ -e "$dir/loopback.ready" ] || ! kill -0 "$loopback_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -e "$dir/loopback.ready" ]; then
    echo "paced-sound: the loopback client did not start listening:" >&2
    cat "$dir/loopback.log" >&2
    exit 1
  fi
fi

store="/dev/shm/jack_db-$(id -u)"
if [ ! -d "$store" ]; then
  echo "paced-sound: the JACK server made no metadata store in $store" >&2
  exit 1
fi
mkdir -p /dev/shm/jack_db-32-bit
status=0
HOME="$dir/home" JACK_DEFAULT_SERVER="$server" timeout "${PACED_SOUND_TIMEOUT:-240}" \
  unshare -m bash -c 'mount --bind /dev/shm/jack_db-32-bit "$0" && exec "$@"' "$store" "$@" ||
  status=$?
if [ "$status" != 0 ] && [ -n "$loopback_pid" ]; then
  echo "paced-sound: what the loopback saw is in $dir/loopback.log" >&2
fi
exit "$status"
