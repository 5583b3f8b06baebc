#!/usr/bin/env bash
# Bytes the terminal front end sends for a full redraw and a one-cell change,
# and the cost of a long operation in polls and redraws per second, for the
# usual terminal types.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/bench/run.sh" --build-only || exit 1
status=0
for term in xterm-256color tmux-256color screen; do
  TERM=$term "$root/build/bench/bench/bench_terminal_bytes" "${1:-1}" || status=1
done
exit $status
