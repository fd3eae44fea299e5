#!/usr/bin/env bash
# Builds sonbridge.dll and sonbridge-host.exe and writes the release archive
# build/dist/sonbridge-<version>-win32.zip (BUILD_DIR instead of build/ when
# set). Runs no test: ./run-tests.sh does that, the archive's own included.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/tools/install-prerequisites.sh"
BUILD_DIR="$build" "$here/tools/build.sh" >/dev/null
"$here/tools/make-archive.sh" "$build" "$build/dist"
