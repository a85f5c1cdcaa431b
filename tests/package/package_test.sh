#!/usr/bin/env bash
# Builds the .deb with cpack, unpacks it with dpkg-deb -x into a scratch root and checks what a
# user of the package gets: the programs run from there and find their help and demo session,
# every desktop entry validates, lintian reports no error, and both man pages render.
set -euo pipefail
build=$1
top=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$scratch"/out/kivra_*.deb)
echo "package: $(basename "$deb")"
info=$(dpkg-deb -I "$deb")
grep -E '^ (Package|Version|Depends):' <<<"$info" || true
grep -q '^ Depends:.*libqt6widgets6' <<<"$info" || fail "Depends does not name Qt 6"
grep -q '^ Depends:.*libsqlite3' <<<"$info" || fail "Depends does not name SQLite"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/kivra usr/bin/kvconfig usr/share/kivra/help/Kivra_ky.html usr/share/kivra/help/Kivra_mu.html \
         usr/share/kivra/help/Kivra.html usr/share/kivra/help/Kivra_cf.html usr/share/kivra/demo/demo-session.txt \
         usr/share/applications/kvconfig.desktop usr/share/applications/kivra.desktop \
         usr/share/icons/hicolor/48x48/apps/kivra.png usr/share/icons/hicolor/scalable/apps/kivra.svg \
         usr/share/man/man1/kivra.1.gz usr/share/man/man1/kvconfig.1.gz usr/share/doc/kivra/copyright; do
  [ -e "$root/$f" ] || fail "missing $f"
done

# The unpacked programs, with a store of their own.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
export XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
bin=$root/usr/bin
version=$("$bin/kivra" --version)
grep -qx 'kivra (Kivra) [0-9.]*' <<<"$version" || fail "kivra --version"
help=$("$bin/kivra" --help)
grep -qF "Help pages: $root/usr/share/kivra/help/Kivra_mu.html" <<<"$help" || fail "kivra does not find its help"
"$bin/kvconfig" --restore "$root/usr/share/kivra/demo/demo-session.txt" >/dev/null || fail "restore of the demo session"
sessions=$("$bin/kvconfig" --list)
grep -qxF Demo <<<"$sessions" || fail "kvconfig --list has no Demo"

# kivra opens the demo session's window (its menus come with the binary) and keeps running
# until it is told to close; a start-up failure would end it at once with exit code 1.
"$bin/kivra" Demo &
pid=$!
for _ in $(seq 20); do sleep 0.1; kill -0 "$pid" 2>/dev/null || break; done
kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; fail "kivra Demo ended at start-up"; }
kill -TERM "$pid"
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "kivra Demo exit status $status after SIGTERM"

desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
for page in kivra kvconfig; do
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" >"$scratch/$page.txt" 2>&1 || fail "man -l $page"
  grep -q "^NAME" "$scratch/$page.txt" || fail "man page $page has no NAME section"
done
if lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1; then :; fi
cat "$scratch/lintian.txt"
grep -q '^E: ' "$scratch/lintian.txt" && fail "lintian reports errors"
echo "package test passed"
