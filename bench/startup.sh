#!/usr/bin/env bash
# Start-up to first window and idle memory of kivra, next to xterm, in one run under Xvfb.
#   bench/startup.sh [BUILD_DIR] [RUNS]
# For each program: time from exec to its top-level window being viewable (polled with
# xwininfo), then its resident memory (VmRSS) after one idle second. Prints the median of RUNS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-7}
kivra="$build/terminal/app/kivra"
kvconfig="$build/manager/kvconfig"

scratch=$(mktemp -d)
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
"$kvconfig" --restore "$top/resources/demo/demo-session.txt" >/dev/null

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
export DISPLAY=$display
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
unset QT_QPA_PLATFORM

now_ms() { date +%s%3N; }

# measure TITLE CMD...: prints "ms rss_kb"
measure() {
  local title=$1; shift
  local start end pid rss
  start=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q "\"$title\""; do
    kill -0 "$pid" 2>/dev/null || { echo "fail 0"; return; }
  done
  end=$(now_ms)
  sleep 1
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$((end - start)) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

report() {
  local name=$1 title=$2; shift 2
  local times=() rss=()
  for _ in $(seq "$runs"); do
    read -r t r < <(measure "$title" "$@")
    times+=("$t"); rss+=("$r")
  done
  printf '%-8s start-up to window: %4s ms   idle RSS: %6s kB   (median of %s)\n' "$name" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${rss[@]}" | median)" "$runs"
}

report kivra Demo "$kivra" Demo
report xterm kivra-bench-xterm xterm -title kivra-bench-xterm
