#!/usr/bin/env bash
# Configures and builds everything into BUILD_DIR (default: build/), or
# only the targets BUILD_TARGETS names (space-separated).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cmake --no-warn-unused-cli -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-i686.cmake" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" "${targets[@]}"
