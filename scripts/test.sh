#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/setup.sh"

export QT_QPA_PLATFORM=offscreen
# Tests never use the caller's own store or folders.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

echo "== build" >&2
"$top/scripts/build.sh" "$top/build"
echo "== tests" >&2
(cd "$top/build" && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== build with sanitizers" >&2
"$top/scripts/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKIVRA_SANITIZE=ON
echo "== tests with sanitizers" >&2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$top/build-asan" && ctest --output-on-failure -j "$jobs" --timeout 900)
echo "== fuzz targets" >&2
"$top/scripts/fuzz.sh" 30
echo "== all tests passed" >&2
