#!/usr/bin/env bash
# Whole-program measurements of the board in a real terminal (tmux, 80 x 25):
#   1. counting a 1 GiB file in the text viewer with TVShowSpinWheel Yes and No, side by side;
#   2. the bytes written to the terminal while a file of 10 million lines is counted;
#   3. the processor time of the sysop screen waiting 10 s for a key.
#   tests/e2e/bench_terminal.sh build/release/board/app/kestovar
set -euo pipefail
kestovar=$(realpath "$1")
work=$(mktemp -d)
trap 'tmux -L bench kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
sysdir_with() {  # DIR YES|NO: a system directory with TVShowSpinWheel set
  cp -r "$(dirname "$kestovar")/sysdir" "$1"
  sed -i "s/^TVShowSpinWheel = .*/TVShowSpinWheel = $2/" "$1/KESTOVAR.INI"
}
wait_for() {  # TEXT: polls the pane until TEXT shows
  until tmux -L bench capture-pane -p -t bench | grep -q -- "$1"; do sleep 0.02; done
}
run_viewer() {  # SYSDIR FILE [LOG]: seconds until the first page shows
  local start end
  start=$(date +%s.%N)
  if [ $# -eq 3 ]; then
    tmux -L bench -f /dev/null new-session -d -x 80 -y 25 -s bench \
      "script -q -c '$kestovar --sysdir $1 v $2' $3"
  else
    tmux -L bench -f /dev/null new-session -d -x 80 -y 25 -s bench "$kestovar --sysdir $1 v $2"
  fi
  wait_for "first line"
  end=$(date +%s.%N)
  tmux -L bench send-keys -t bench Escape
  sleep 0.5
  tmux -L bench kill-server 2>/dev/null || true
  echo "$end - $start" | bc
}

sysdir_with "$work/yes" Yes
sysdir_with "$work/no" No
{ echo "first line"; yes "a line of the big file, sixty-four bytes long, for the count ..." ; } \
  | head -c $((1024 * 1024 * 1024)) > "$work/big.txt" || true
echo "1 GiB, spin wheel No:  $(run_viewer "$work/no" "$work/big.txt") s"
echo "1 GiB, spin wheel Yes: $(run_viewer "$work/yes" "$work/big.txt") s"

{ echo "first line"; yes "x" | head -n 9999999 || true; } > "$work/lines.txt"
run_viewer "$work/yes" "$work/lines.txt" "$work/typescript" > /dev/null
echo "10 million lines, bytes to the terminal: $(stat -c %s "$work/typescript")"

tmux -L bench -f /dev/null new-session -d -x 80 -y 25 -s bench "$kestovar --sysdir $work/yes run"
wait_for "Adjust time"
pid=$(pgrep -P "$(tmux -L bench display -p '#{pane_pid}')" kestovar || tmux -L bench display -p '#{pane_pid}')
t0=$(awk '{print $1}' "/proc/$pid/schedstat"); sleep 10; t1=$(awk '{print $1}' "/proc/$pid/schedstat")
echo "sysop screen waiting 10 s: $(echo "scale=3; ($t1 - $t0) / 100000000" | bc)% of a core"
