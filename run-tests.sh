#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test under Wine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/build}
"$here/tools/install-prerequisites.sh"
BUILD_DIR="$build" "$here/tools/build.sh"
source "$here/tools/wine-env.sh"
wine_env_start "$build"
ctest --test-dir "$build" --output-on-failure "$@"
