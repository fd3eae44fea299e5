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

stop_server() {
  kill "$jackd_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$jackd_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$jackd_pid" 2>/dev/null || true
  wait "$jackd_pid" 2>/dev/null || true
}
trap stop_server EXIT

if ! timeout 20 jack_wait -s "$server" -w -t 15 >/dev/null 2>&1; then
  echo "paced-sound: the JACK server $server did not start:" >&2
  cat "$dir/jackd.log" >&2
  exit 1
fi

# PACED_SOUND_LOOPBACK=1: the plug-in's output ports are connected to its
# input ports, as a cable from the card's output to its input would be: a
# watcher connects each playback client's port k to each capture client's
# port k whenever they are not (Wine opens its streams again under the same
# names when it starts them).
if [ "${PACED_SOUND_LOOPBACK:-0}" = 1 ]; then
  (
    export JACK_DEFAULT_SERVER="$server"
    while kill -0 "$$" 2>/dev/null; do
      # Each port on a line of its own, its connections indented below it.
      listing=$(timeout 5 jack_lsp -c 2>/dev/null || true)
      outs=$(printf '%s\n' "$listing" | grep '^sb-out[^:]*:out_' || true)
      for out in $outs; do
        index=${out##*:out_}
        joined=$(printf '%s\n' "$listing" | sed -n "/^${out//\//\\/}\$/,/^[^ ]/p" | sed -n 's/^ \{1,\}//p')
        for in in $(printf '%s\n' "$listing" | grep "^sb-in[^:]*:in_$index\$" || true); do
          printf '%s\n' "$joined" | grep -qx -- "$in" && continue
          timeout 5 jack_connect "$out" "$in" >/dev/null 2>&1 || true
        done
      done
      sleep 0.05
    done
  ) </dev/null >/dev/null 2>&1 &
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
exit "$status"
