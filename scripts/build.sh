#!/usr/bin/env bash
# Configures and builds Kivra in build/ (or $1 with extra CMake options after it).
# KIVRA_TARGETS, when set, names the targets to build (default: everything).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
shift || true
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRA_WERROR=ON "$@" >/dev/null
targets=()
for t in ${KIVRA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
