#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (libraries instrumented too) and runs each one for a
# bounded time over its seeds:  scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
dir="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVRA_BUILD_GUI=OFF -DKIVRA_BUILD_TESTS=OFF -DKIVRA_BUILD_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzz_targets
for seeds in "$top"/fuzz/seeds/*/; do
  name=$(basename "$seeds")
  target="$dir/fuzz/${name}_fuzz"
  [ -x "$target" ] || { echo "fuzz: no target for seeds $name" >&2; exit 1; }
  corpus=$(mktemp -d)
  echo "== fuzz $name for ${seconds}s" >&2
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "$seeds" 2>&1 | tail -n 3
  rm -rf "$corpus"
done
