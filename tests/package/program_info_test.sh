#!/usr/bin/env bash
# --help and --version of both programs, as a table: the first line each prints, and every
# option --help names is described in the program's man page.
set -euo pipefail
build=$1
top=$2
version=$3
export QT_QPA_PLATFORM=offscreen
failed=0
check() {  # program option expected-first-line
  local out
  out=$("$1" "$2") || { echo "FAIL: $1 $2 exits non-zero"; failed=1; return; }
  [ "$(head -n 1 <<<"$out")" = "$3" ] || { echo "FAIL: $1 $2 begins '$(head -n 1 <<<"$out")', not '$3'"; failed=1; }
}
kivra=$build/terminal/app/kivra
kvconfig=$build/manager/kvconfig
check "$kivra" --version "kivra (Kivra) $version"
check "$kvconfig" --version "kvconfig (Kivra) $version"
check "$kivra" --help "Usage: kivra SESSION"
check "$kvconfig" --help "usage: kvconfig [--list | --backup [--force] FILE | --restore [--dry-run] FILE | --help | --version]"

for program in kivra kvconfig; do
  binary=$kivra; [ "$program" = kvconfig ] && binary=$kvconfig
  page=$(MANWIDTH=200 man -l "$top/resources/man/$program.1" 2>/dev/null)
  grep -q "$version" <<<"$(sed -n 1p "$top/resources/man/$program.1")" ||
    { echo "FAIL: $program.1 does not carry version $version"; failed=1; }
  for option in $("$binary" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$page" || { echo "FAIL: $program.1 does not describe $option"; failed=1; }
  done
done
[ "$failed" -eq 0 ] && echo "program information test passed"
exit "$failed"
