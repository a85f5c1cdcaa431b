#!/usr/bin/env bash
# Sessions at scale in one command: a Release build of the sessions benchmark in build-bench/,
# run on 100, 10,000 and 40,000 sessions (or the counts given), in a temporary folder.
#   bench/sessions.sh [COUNT...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVRA_BUILD_BENCH=ON \
  -DKIVRA_BUILD_GUI=OFF -DKIVRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target sessions_bench >/dev/null
"$build/bench/sessions_bench" "$@"
