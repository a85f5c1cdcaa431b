#!/usr/bin/env bash
# Sets up, builds and starts Kivra on its built-in demo session.
# The demo session is created in your store (~/.config/kivra/store.sqlite) when it is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
kvconfig="$top/build/manager/kvconfig"
if ! "$kvconfig" --list | grep -qxF Demo; then
  "$kvconfig" --restore "$top/resources/demo/demo-session.txt"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; start Kivra from a desktop session (or use: xvfb-run $0)" >&2
  exit 1
fi
exec "$top/build/terminal/app/kivra" Demo
