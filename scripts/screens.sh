#!/usr/bin/env bash
# Makes the README's screen pictures: bash scripts/screens.sh [--bin BIN] [--drive DIR] [OUT]
#
# Lays out a demo drive (scripts/demo-drive.sh), follows the README's tour on
# it with the key scripts of scripts/tour/ (headless, each program as the
# tour says), and draws one screen of each program's screen log into
# OUT/NAME.svg with tools/screen_svg. OUT is docs/screens of the source tree,
# BIN build/release/bin; the drive is a temporary folder, removed at the end
# unless --drive names it (it is then kept, with what the tour wrote).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/release/bin"
drive=""
out="$root/docs/screens"
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --drive) drive=$2; shift 2 ;;
    *) out=$1; shift ;;
  esac
done
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
if [ -z "$drive" ]; then
  drive="$logs/drive"
fi
bash "$root/scripts/demo-drive.sh" "$bin" "$drive" >/dev/null
mkdir -p "$out"

# The tour, in the README's order: picture name, program, settings
# arguments, and the screen drawn (the last dump that holds the text).
tour=(
  "kavu|KAVU||ESC - Exit Kartos Utilities"
  "catalog|KAVUXXX1|A 1 1|Old document cataloging cards to be"
  "merge|KAVUXXX2|A 1 1|F10   Start the conversion"
  "convert|KAVUXXX3|A 1 1|F3    Copy templates between boxes"
  "recover|KAVUXXX4|A 1 1|card(s) written"
  "cardaid|CARDAID||cards recovered"
  "setup|setup||F1    Setup system defaults"
)
for step in "${tour[@]}"; do
  IFS='|' read -r name program arguments shown <<<"$step"
  status=0
  # The drive's disk space is fixed so that the screens are the same on
  # every machine.
  (cd "$drive" && KARTOS_DRIVE_A="$drive" KARTOS_FAULTS="disk:A=2000/1500" \
    KARTOS_KEYS="$root/scripts/tour/$name.keys" KARTOS_SCREEN_LOG="$logs/$name.log" \
    "$bin/$program" $arguments >/dev/null 2>"$logs/$name.err") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "screens.sh: $program ended with status $status on the tour's keys" >&2
    cat "$logs/$name.err" >&2
    exit 1
  fi
  "$bin/screen_svg" "$logs/$name.log" "text:$shown" "$out/$name.svg"
done
