#!/usr/bin/env bash
# Sets up, builds and starts Kivra on its built-in demo session: a Wyse 50 terminal on a
# serial line (a pty pair) whose other end runs your login shell with TERM=wy50.
# The session "Demo" is created in your store (~/.config/kivra/store.sqlite) when it is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
KIVRA_TARGETS="kivra kvconfig" "$top/scripts/build.sh" "$top/build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; start Kivra from a desktop session (or use: xvfb-run $0)" >&2
  exit 1
fi

# The demo line: always the same path for this user, so the stored session keeps working.
rundir=${XDG_RUNTIME_DIR:-/tmp/kivra-$(id -u)}
mkdir -p "$rundir" && chmod 700 "$rundir"
line="$rundir/kivra-demo-line"

kvconfig="$top/build/manager/kvconfig"
if ! "$kvconfig" --list | grep -qxF Demo; then
  demo=$(mktemp)
  # The demo file's CommDevName is empty; point it at this user's demo line.
  sed "s|^\"CommDevName\"=\"\"|\"CommDevName\"=\"$line\"|" "$top/resources/demo/demo-session.txt" > "$demo"
  "$kvconfig" --restore "$demo"
  rm -f "$demo"
fi

# The host side: the login shell on a pty of its own, relayed to the demo line. Readline's
# bracketed-paste switch is an xterm sequence a Wyse 50 does not have, so it is turned off.
# The terminal is 8-bit, not UTF-8, so the shell runs with LANG=C (mc and htop then draw with
# the terminal's own characters); and, as a login profile for these terminals would, the host
# sets the terminal's tab stops every 8 columns before the shell starts.
inputrc="$rundir/kivra-demo-inputrc"
printf '$include /etc/inputrc\nset enable-bracketed-paste off\n' > "$inputrc"
login="$rundir/kivra-demo-login"
printf '#!/bin/sh\ntabs -8 2>/dev/null\nexec "${SHELL:-/bin/bash}" -l\n' > "$login"
chmod 700 "$login"
rm -f "$line"
INPUTRC=$inputrc TERM=wy50 LANG=C LC_ALL=C socat "PTY,link=$line,rawer,wait-slave" \
  "EXEC:$login,pty,setsid,ctty,stderr,sane" &
host=$!
trap 'kill $host 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$line" ] && break; sleep 0.05; done

"$top/build/terminal/app/kivra" Demo
