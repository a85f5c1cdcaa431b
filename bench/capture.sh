#!/usr/bin/env bash
# The scrollback and text capture benchmark in one command: a Release build with the
# benchmarks in build-bench/, then parsing plain, with a full 10,000-line scrollback, with the
# capture on and with both, interleaved in one run, next to libvterm with its scrollback.
#   bench/capture.sh [--passes N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVRA_BUILD_BENCH=ON \
  -DKIVRA_BUILD_GUI=OFF -DKIVRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target capture_bench >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/bench/capture_bench" --folder "$scratch" "$@"
