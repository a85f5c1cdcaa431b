#!/usr/bin/env bash
# Host output into the window, end to end: a host's `cat` of an 8 MiB text file reaches the
# Kivra window over a pty, next to xterm doing the same (`xterm -e cat FILE`), in one run under
# Xvfb. Prints the wall time from start to the last byte consumed and the MB/s of each.
#   bench/window_cat.sh [BUILD_DIR] [MIB]
# BUILD_DIR holds a GUI build (terminal/app/kivra, manager/kvconfig); default build-window,
# configured and built here as Release when it does not exist.
#
# Kivra's session is provisioned with kvconfig --restore (HOME and the XDG folders in a temp
# folder, as bench/startup.sh does): the demo session with CommDevName set to the link of a
# pty whose master a small host program writes the file into; the time stops when the window
# has taken the whole file from the pty (the host's last write returns). xterm's time stops when it exits.
# Mid-run, one screenshot of the Kivra window is taken twice with xwd (when installed) to show
# that the window repaints while the data flows. KIVRA_WRAP, when set, goes in front of kivra's
# command line, for a profiler: KIVRA_WRAP="perf record -g -o /tmp/kivra.data".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-window}
mib=${2:-8}
if [ ! -x "$build/terminal/app/kivra" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVRA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target kivra kvconfig >/dev/null
fi
kivra="$build/terminal/app/kivra"
kvconfig="$build/manager/kvconfig"

scratch=$(mktemp -d)
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# The text: printable lines of 76 characters ending in CR LF.
file="$scratch/text.txt"
head -c $(((mib << 20) * 3 / 4 * 76 / 78)) /dev/urandom | base64 -w 76 | sed 's/$/\r/' > "$file"
bytes=$(stat -c %s "$file")

link="$scratch/host-pty"
sed "s|^\"CommDevName\"=\"\"|\"CommDevName\"=\"$link\"|" "$top/resources/demo/demo-session.txt" > "$scratch/session.txt"
"$kvconfig" --restore "$scratch/session.txt" >/dev/null

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
unset QT_QPA_PLATFORM

now_ms() { date +%s%3N; }

# A screenshot of the root window; prints its checksum, or "none" without xwd.
shot() {
  if command -v xwd >/dev/null; then
    xwd -root -silent > "$1" 2>/dev/null && cksum < "$1" | cut -d' ' -f1 && return
  fi
  echo none
}

# Kivra: the host side holds the master of one pty and writes the file into it, as `cat` on
# xterm's pty does; the window opens the slave (linked as the session's port) as its line.
start=$(now_ms)
python3 - "$file" "$link" <<'PY' &
import os, sys, tty
path, link = sys.argv[1], sys.argv[2]
master, slave = os.openpty()
tty.setraw(slave)
name = os.ttyname(slave)
os.close(slave)
os.symlink(name, link)
with open(path, "rb") as f:
    data = f.read()
view = memoryview(data)
while view:
    view = view[os.write(master, view):]
os.close(master)
PY
host_pid=$!
pids+=("$host_pid")
for _ in $(seq 200); do [ -e "$link" ] && break; sleep 0.01; done
${KIVRA_WRAP:-} "$kivra" Demo >/dev/null 2>&1 &
kivra_pid=$!
pids+=("$kivra_pid")
# Two screenshots a moment apart while the data still flows.
shots=()
until xwininfo -root -tree 2>/dev/null | grep -q '"Demo'; do
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.02
done
sleep 0.05
if kill -0 "$host_pid" 2>/dev/null; then shots+=("$(shot "$scratch/mid1.xwd")"); fi
sleep 0.05
if kill -0 "$host_pid" 2>/dev/null; then shots+=("$(shot "$scratch/mid2.xwd")"); fi
wait "$host_pid" || true
end=$(now_ms)
kivra_ms=$((end - start))
kill "$kivra_pid" 2>/dev/null || true
wait "$kivra_pid" 2>/dev/null || true

start=$(now_ms)
xterm -e cat "$file" >/dev/null 2>&1
end=$(now_ms)
xterm_ms=$((end - start))

mbps() { awk -v b="$bytes" -v ms="$1" 'BEGIN { printf "%.1f", (ms > 0 ? b / 1e6 / (ms / 1000) : 0) }'; }
echo "== cat of $bytes bytes into the window (start to last byte, one run under Xvfb)"
printf '%-8s %8s ms %10s MB/s\n' kivra "$kivra_ms" "$(mbps "$kivra_ms")" xterm "$xterm_ms" "$(mbps "$xterm_ms")"
awk -v a="$kivra_ms" -v b="$xterm_ms" 'BEGIN { if (a > 0) printf "ratio (kivra over xterm): %.2fx   target 2x\n", b / a }'
if [ "${#shots[@]}" -eq 2 ]; then
  if [ "${shots[0]}" != "${shots[1]}" ]; then
    echo "mid-run screenshots differ: the window repaints while the data flows"
  else
    echo "mid-run screenshots are equal: the window did not repaint between them"
  fi
else
  echo "mid-run screenshots: ${shots[*]:-not taken} (the run ended first or xwd is missing)"
fi
