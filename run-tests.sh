#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test under Wine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/build}
"$here/tools/install-prerequisites.sh"
BUILD_DIR="$build" "$here/tools/build.sh"
source "$here/tools/wine-env.sh"
wine_env_start "$build"
status=0
ctest --test-dir "$build" --output-on-failure "$@" || status=$?
# The tests paced by JACK share its metadata store in /dev/shm between the
# 64-bit JACK tools and Wine's 32-bit clients; when both open it at once, a
# client of the other build cannot join ("DB_VERSION_MISMATCH") and the run
# gets no sound. Those tests, and only those, get one more try each; any
# other failure fails the run as it is.
if [ "$status" -ne 0 ]; then
  failed="$build/Testing/Temporary/LastTestsFailed.log"
  paced='^[0-9]+:(directsound_paced_test|wasapi_paced_test|command_line_host_latency_test)$'
  if [ -s "$failed" ] && ! grep -qvE "$paced" "$failed"; then
    echo "only JACK-paced tests failed; trying them once more"
    ctest --test-dir "$build" --output-on-failure --rerun-failed
    status=$?
  fi
fi
exit "$status"
