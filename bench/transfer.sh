#!/usr/bin/env bash
# The transfer benchmark in one command: configures a Release build with the benchmarks in
# build-bench/, builds transfer_bench and moves 32 MiB with ZMODEM, YMODEM and XMODEM-1K both
# ways between the terminal's engine (on its real receive path) and lrzsz over a pty pair,
# with lrzsz to lrzsz in the same run; then ZMODEM through a line paced at 115200 bit/s (256
# KiB, about a minute), as shares of the line next to lrzsz's own.
#   bench/transfer.sh [--mib N] [--xy-mib N] [--runs N] [--paced-kib N] [--paced-runs N] [--only P]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVRA_BUILD_BENCH=ON \
  -DKIVRA_BUILD_GUI=OFF -DKIVRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target transfer_bench line_relay >/dev/null
"$build/bench/transfer_bench" "$@"
