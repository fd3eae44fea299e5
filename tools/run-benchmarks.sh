#!/usr/bin/env bash
# Builds everything and runs the benchmarks under Wine; they print figures.
#   tools/run-benchmarks.sh [NAME]   only the benchmarks whose name holds NAME
# Each runs pinned to one core (BENCH_CPU, default the last one), so that its
# rounds are not moved between cores while they are timed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
"$here/tools/install-prerequisites.sh"
BUILD_DIR="$build" "$here/tools/build.sh" >/dev/null
source "$here/tools/wine-env.sh"
wine_env_start "$build"
for bench in "$build"/bin/*_bench.exe; do
  case "$(basename "$bench")" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$bench") on core $cpu"
  taskset -c "$cpu" wine "$bench"
done
# Benchmarks that need JACK's pacing are scripts of their own.
for script in "$here"/bench/*_bench.sh; do
  case "$(basename "$script")" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$script")"
  bash "$script" "$build"
done
