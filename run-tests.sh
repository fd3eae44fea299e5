#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test under Wine,
# each test in a Wine world of its own (tools/wine-world.sh), as many at once
# as the machine has cores. Arguments go to ctest: ./run-tests.sh -R NAME
# runs some tests, ./run-tests.sh -j1 runs them one at a time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/build}

# One line a step: on a fresh machine the first two take minutes.
step() { echo "run-tests: $*" >&2; }
step "installing what the build, Wine and the tests need (nothing when it is there)"
"$here/tools/install-prerequisites.sh"

step "building everything in $build"
mkdir -p "$build"
log="$build/tests-build.log"
if ! BUILD_DIR="$build" "$here/tools/build.sh" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run-tests: the build failed; its whole output is in $log" >&2
  exit 1
fi

step "starting Wine: the prefix every test's world is copied from, in $build/wineprefix"
source "$here/tools/wine-env.sh"
wine_env_start_worlds "$build"

# The machine's cores (those this process may use), unless the arguments
# say otherwise: ctest takes the last -j it is given.
jobs=$(nproc)
told="$jobs tests at a time"
for arg in "$@"; do
  case "$arg" in -j*|--parallel*) told="as the arguments say ($*)" ;; esac
done
step "testing, $told"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
