#!/usr/bin/env bash
# Builds everything and runs the benchmarks under Wine; they print figures.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/tools/install-prerequisites.sh"
BUILD_DIR="$build" "$here/tools/build.sh" >/dev/null
source "$here/tools/wine-env.sh"
wine_env_start "$build"
for bench in "$build"/bin/*_bench.exe; do
  echo "== $(basename "$bench")"
  wine "$bench"
done
