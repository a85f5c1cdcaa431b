#!/usr/bin/env bash
# The parser benchmark in one command: configures a Release build with the benchmarks in
# build-bench/, builds, records the curses session, runs the throughput comparison with
# libvterm and measures the peak memory of kivra-replay (and of libvterm) on 64 MiB streams.
#   bench/run.sh [benchmark flags...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVRA_BUILD_BENCH=ON \
  -DKIVRA_BUILD_GUI=OFF -DKIVRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target parser_bench kivra-replay curses_workload >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bench=$build/bench/parser_bench
replay=$build/tools/kivra-replay
"$top/bench/record_curses.sh" "$build/bench/curses_workload" "$scratch"
recordings=(--recording-wy50 "$scratch/wy50.bin" --recording-vt100 "$scratch/vt100.bin")
echo "== curses session recorded: wy50 $(stat -c %s "$scratch/wy50.bin") bytes, vt100 $(stat -c %s "$scratch/vt100.bin") bytes"

echo "== throughput (no window)"
"$bench" "${recordings[@]}" "$@"

# peak_kib CMD...: the peak resident set of CMD in KiB, its output discarded.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
mib=$((64 << 20))
echo
echo "== peak memory on 64 MiB streams (maximum resident set)"
printf '%-34s %14s %14s\n' "stream" "kivra-replay" "libvterm"
for kind in plain session; do
  if [ "$kind" = plain ]; then
    "$bench" --emit plain "$mib" > "$scratch/ours.bin"
    cp "$scratch/ours.bin" "$scratch/theirs.bin"
  else
    "$bench" "${recordings[@]}" --emit session-wy50 "$mib" > "$scratch/ours.bin"
    "$bench" "${recordings[@]}" --emit session-vt100 "$mib" > "$scratch/theirs.bin"
  fi
  ours=$(peak_kib "$replay" --emulation Wyse50 "$scratch/ours.bin")
  theirs=$(peak_kib "$bench" --vterm-replay "$scratch/theirs.bin")
  printf '%-34s %11s KiB %11s KiB\n' "$kind ($(($(stat -c %s "$scratch/ours.bin") >> 20)) MiB)" "$ours" "$theirs"
done
ours=$(cat "$scratch/ours.bin" | peak_kib "$replay" --emulation Wyse50 -)
printf '%-34s %11s KiB\n' "session, from a pipe (-)" "$ours"
