#!/usr/bin/env bash
# Runs COMMAND... with every core kept busy, as on a machine where builds and
# other programs run beside the host: the threading tests must hold there.
#   tools/under-load.sh ctest -L threads --repeat until-fail:3
# The load (stress-ng, installed here when missing) ends with the command;
# the exit code is the command's.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi

if ! command -v stress-ng >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends stress-ng >/dev/null ||
    { $SUDO apt-get update >/dev/null && $SUDO apt-get install -y --no-install-recommends stress-ng >/dev/null; } ||
    { echo "stress-ng could not be installed" >&2; exit 2; }
fi

# One CPU worker per core (0: as many as there are), and nothing else: the
# point is threads that wait for a core, not a machine out of memory.
stress-ng --cpu 0 --cpu-method all --quiet &
load=$!
stop_load() {
  kill "$load" 2>/dev/null || true
  wait "$load" 2>/dev/null || true
}
trap stop_load EXIT INT TERM

"$@"
status=$?
stop_load
trap - EXIT INT TERM
exit "$status"
