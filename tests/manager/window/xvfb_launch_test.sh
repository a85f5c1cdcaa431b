#!/usr/bin/env bash
# Under Xvfb with the real programs: kvConfig's window lists a session, Enter on it starts a
# real kivra whose window opens with that session on its line, kvConfig ends, and when kivra's
# window closes kvConfig comes back.
#   xvfb_launch_test.sh KVCONFIG KIVRA
set -euo pipefail
kvconfig=$(realpath "$1")
kivra=$(realpath "$2")
scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$scratch/kvconfig.err" ] && sed 's/^/  kvconfig+kivra: /' "$scratch/kvconfig.err" >&2
  exit 1
}

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
export XDG_RUNTIME_DIR=$scratch/runtime XDG_DESKTOP_DIR=$scratch/home/Desktop
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Each program finds the other on PATH.
export PATH="$(dirname "$kvconfig"):$(dirname "$kivra"):$PATH"
unset QT_QPA_PLATFORM

# Xvfb picks a free display itself and writes its number once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
[ -s "$scratch/display" ] || fail "Xvfb did not start"
display=:$(head -n 1 "$scratch/display")
export DISPLAY=$display
for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

# The session's line: a pty whose far end echoes what it gets and keeps a copy.
line=$scratch/line
socat "PTY,link=$line,rawer,wait-slave" "SYSTEM:tee $scratch/far-end" &
pids+=($!)
for _ in $(seq 100); do [ -e "$line" ] && break; sleep 0.05; done
printf 'Kivra v4\r\n[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Line One]\r\n"CommType"=dword:00000000\r\n"CommDevName"="%s"\r\n' \
  "$line" > "$scratch/provision"
kvconfig --restore "$scratch/provision" >/dev/null

# window CLASS PATTERN: the id of the visible window of that class, waited for as long as a
# process whose command line matches PATTERN lives (a loaded machine can take its time; a
# program that ends without a window fails at once).
window() {
  local id
  while :; do
    id=$(xdotool search --onlyvisible --class "$1" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    pgrep -u "$(id -u)" -f "$2" >/dev/null || return 1
    sleep 0.1
  done
}

kvconfig 2>"$scratch/kvconfig.err" &
first=$!
pids+=($first)
kv=$(window kvconfig "(^|/)kvconfig( |$)") || true
[ -n "$kv" ] || fail "kvConfig's window did not open"
[ "$(xdotool getwindowname "$kv")" = Kivra ] || fail "kvConfig's title is $(xdotool getwindowname "$kv")"
# "Add New Session" is the first item, the session the second. Keys go to the focused window
# (XTEST), so the window is focused first; a start-up that is not ready yet gets them again.
for _ in $(seq 10); do
  xdotool windowfocus --sync "$kv" 2>/dev/null || true
  xdotool key Home Right Return
  for _ in $(seq 30); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$first" 2>/dev/null || break
done
! kill -0 "$first" 2>/dev/null || fail "kvConfig did not end after starting kivra"
term=$(window kivra "(^|/)kivra( |$)") || true
[ -n "$term" ] || fail "kivra's window did not open"
[ "$(xdotool getwindowname "$term")" = "Line One" ] || fail "kivra shows $(xdotool getwindowname "$term")"
kivra_pid=$(xdotool getwindowpid "$term")
pids+=("$kivra_pid")
# kivra has its line open: what is typed reaches the far end.
for _ in $(seq 10); do
  xdotool windowfocus --sync "$term" 2>/dev/null || true
  xdotool type "hello"
  for _ in $(seq 30); do grep -q hello "$scratch/far-end" 2>/dev/null && break; sleep 0.1; done
  grep -q hello "$scratch/far-end" 2>/dev/null && break
done
grep -q hello "$scratch/far-end" || fail "typed keys did not reach the line"

# Closing kivra's window brings kvConfig back.
kill -TERM "$kivra_pid"
back=$(window kvconfig "(^|/)kvconfig( |$)") || true
[ -n "$back" ] || fail "kvConfig did not come back after kivra closed"
kill "$(xdotool getwindowpid "$back")" 2>/dev/null || true
echo "kvConfig -> kivra \"Line One\" -> kvConfig: ok"
