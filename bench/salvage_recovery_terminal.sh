#!/usr/bin/env bash
# Box salvage (CARDAID) and box recovery (KAVUXXX4) in a real terminal: each
# runs in a detached tmux pane of 80x25 (TERM=tmux-256color) on a 64 MiB card
# file, intact and damaged, beside cp of the same file in a pane of the same
# server, and headless, all in one run.
#
#   bench/salvage_recovery_terminal.sh [MiB] [RUNS]     (default 64 MiB, 5 runs)
#   KARTOS_BENCH_BUILD=DIR picks the build folder (default build/bench-cards)
#
# The keys go in with tmux send-keys; the closing screen is found by polling
# capture-pane. For each program it prints, as means over the runs:
#   scan     wall time from the RETURN that starts the work to the closing
#            screen seen by the poller (a few ms of polling included)
#   elapsed  /usr/bin/time -v wall time of the whole run, the prompts and
#            the closing wait included
#   cpu      /usr/bin/time -v user + system time (waiting costs none)
# and the ratios of scan and cpu to cp's elapsed and cpu, the peak memory, and
# the headless cpu time for comparison.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-64}
runs=${2:-5}
build=${KARTOS_BENCH_BUILD:-$root/build/bench-cards}
work=$(mktemp -d)
sock="kartos-bench-$$"
tm() { tmux -L "$sock" "$@"; }
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target CARDAID KAVUXXX4 >/dev/null
bin="$build/bin"
cd "$work"

now_ms() { date +%s%3N; }
# Waits (at most 60 s) until the pane shows the text.
wait_text() {
  local deadline=$(($(now_ms) + 60000))
  until tm capture-pane -p -t t | grep -qF -- "$1"; do
    if [ "$(now_ms)" -gt "$deadline" ]; then
      echo "timed out waiting for: $1" >&2
      tm capture-pane -p -t t >&2
      exit 1
    fi
    sleep 0.002
  done
}
wait_dead() {
  local deadline=$(($(now_ms) + 60000))
  until [ "$(tm display -p -t t '#{pane_dead}')" = 1 ]; do
    [ "$(now_ms)" -gt "$deadline" ] && { echo "pane did not end" >&2; exit 1; }
    sleep 0.005
  done
  tm kill-session -t t
}
start_pane() {
  tm -f "$root/tests/tmux.conf" new-session -d -x 80 -y 25 -s t \
    "cd '$work' && env LANG=C.UTF-8 TERM=tmux-256color /usr/bin/time -v -o '$work/time.txt' $*"
}
# From time.txt: "ELAPSED_S CPU_S PEAK_KIB".
times_of() {
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); e = 0; for (i = 1; i <= n; i++) e = e * 60 + p[i] }
    /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 }
    END { printf "%.3f %.3f %d\n", e, u + s, m }' "$1"
}

# One run of each; appends "NAME SCAN_S ELAPSED_S CPU_S PEAK_KIB" to results.
run_cp() {
  start_pane cp big.crd copy.crd
  wait_dead
  echo "cp 0 $(times_of time.txt)" >>results
}
run_cardaid() {
  rm -f big.ktx
  start_pane "$bin/CARDAID"
  wait_text "Press space bar to continue"
  tm send-keys -t t Space
  wait_text "and press RETURN"
  tm send-keys -t t -l big
  local t0
  t0=$(now_ms)
  tm send-keys -t t Enter
  wait_text "cards recovered"
  local t1
  t1=$(now_ms)
  tm send-keys -t t Space
  wait_dead
  echo "CARDAID $(echo "$t0 $t1" | awk '{print ($2 - $1) / 1000}') $(times_of time.txt)" >>results
}
run_recovery() {
  rm -f OUT.KTX
  start_pane "$bin/KAVUXXX4" A 0 1
  wait_text "name of box to recover"
  tm send-keys -t t -l BIG
  tm send-keys -t t Enter
  wait_text "file to write to"
  tm send-keys -t t -l OUT
  local t0
  t0=$(now_ms)
  tm send-keys -t t Enter
  wait_text "card(s) written"
  local t1
  t1=$(now_ms)
  tm send-keys -t t Space
  wait_dead
  echo "KAVUXXX4 $(echo "$t0 $t1" | awk '{print ($2 - $1) / 1000}') $(times_of time.txt)" >>results
}
# Headless, for comparison: the run ends at the closing wait (status 3).
run_headless() {
  local name=$1 keys=$2
  shift 2
  printf '%s' "$keys" >keys.txt
  KARTOS_KEYS=$work/keys.txt /usr/bin/time -v -o time.txt "$bin/$name" "$@" >/dev/null 2>&1 || true
  echo "$name-headless 0 $(times_of time.txt)" >>results
}

for kind in intact damaged; do
  flag=""
  [ "$kind" = damaged ] && flag="--damage"
  python3 "$root/bench/make_card_file.py" big.crd --blocks $((mib * 512)) $flag --seed 7
  cat big.crd >/dev/null  # warm the cache
  rm -f results
  for _ in $(seq "$runs"); do
    run_cp
    run_cardaid
    run_recovery
    run_headless CARDAID 'SPACE "big" RET'
    run_headless KAVUXXX4 '"BIG" RET "OUT" RET "y"' A 0 1
  done
  echo "=== $kind, $(du -m big.crd | cut -f1) MiB, $runs runs, in tmux 80x25 TERM=tmux-256color"
  awk '
    { n[$1]++; scan[$1] += $2; el[$1] += $3; cpu[$1] += $4; if ($5 > peak[$1]) peak[$1] = $5 }
    END {
      cpel = el["cp"] / n["cp"]; cpcpu = cpu["cp"] / n["cp"]
      printf "  %-9s elapsed %7.1f ms  cpu %7.1f ms  peak %6d KiB\n", "cp", cpel * 1000, cpcpu * 1000, peak["cp"]
      split("CARDAID KAVUXXX4", names, " ")
      for (i = 1; i <= 2; i++) {
        p = names[i]; h = p "-headless"
        printf "  %-9s scan %7.1f ms (%4.2fx cp)  elapsed %7.1f ms  cpu %7.1f ms (%4.2fx cp)  peak %6d KiB" \
               "  | headless: cpu %7.1f ms (%4.2fx cp)  peak %6d KiB\n",
          p, scan[p] / n[p] * 1000, scan[p] / n[p] / cpel, el[p] / n[p] * 1000, cpu[p] / n[p] * 1000,
          cpu[p] / n[p] / (cpcpu > 0 ? cpcpu : 0.001), peak[p],
          cpu[h] / n[h] * 1000, cpu[h] / n[h] / (cpcpu > 0 ? cpcpu : 0.001), peak[h]
      }
    }' results
done
