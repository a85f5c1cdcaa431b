#!/usr/bin/env bash
# Records the curses host session of the parser benchmark, once per dialect: the workload
# program runs on a pty of its own (socat gives it one, cooked as a login's), with TERM=wy50
# for Kivra and TERM=vt100 for libvterm, and everything it writes is kept.
#   bench/record_curses.sh WORKLOAD_PROGRAM OUT_DIR [STEPS]
# Writes OUT_DIR/wy50.bin and OUT_DIR/vt100.bin.
set -euo pipefail
program=$1
out=$2
steps=${3:-600}
mkdir -p "$out"
for term in wy50 vt100; do
  TERM=$term LINES=24 COLUMNS=80 socat -u EXEC:"$program $steps",pty,setsid,ctty,stderr \
    OPEN:"$out/$term.bin",creat,trunc
done
