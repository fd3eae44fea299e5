#!/usr/bin/env bash
# The main job: installs what is needed, builds sonbridge.dll and runs the
# command-line host on it under Wine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/build}
"$here/tools/install-prerequisites.sh"
BUILD_DIR="$build" "$here/tools/build.sh" >/dev/null
source "$here/tools/wine-env.sh"
wine_env_start "$build"
wine "$build/bin/sonbridge-host.exe" "$@"
