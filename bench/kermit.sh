#!/usr/bin/env bash
# The Kermit benchmark in one command: configures a Release build with the benchmarks in
# build-bench/, builds kermit_bench and the line relay, and moves files with 2048-byte packets
# between the terminal's Kermit engine and C-Kermit both ways, over a pty and through a line
# paced at 115200 bit/s, with C-Kermit to C-Kermit in the same run. On the paced line it also
# prints the line bytes per file byte and the line's busy time, so that the protocol's prefixing
# and idle time are told apart, and C-Kermit with every control character prefixed.
#   bench/kermit.sh [--mib N] [--paced-kib N] [--runs N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVRA_BUILD_BENCH=ON \
  -DKIVRA_BUILD_GUI=OFF -DKIVRA_BUILD_TESTS=ON >/dev/null  # the relay is built with the tests
cmake --build "$build" -j 8 --target kermit_bench line_relay >/dev/null
"$build/bench/kermit_bench" --relay "$build/tests/support/line_relay" "$@"
