#!/usr/bin/env bash
# The whole program counting a 1 GiB text file in a real terminal (a tmux pane of 80 x 25),
# beside wc -l on the same file in the same pane, interleaved round by round; medians:
#   count + first page, spin wheel Yes      against wc -l
#   count + first page, spin wheel No       against wc -l
#   spin wheel Yes against No (the ratio of the medians, and the median and spread of each
#   round's own ratio, Yes and No of a round running one after the other)
# Each time runs from the pane's start of the command until its result shows in the pane (the
# viewer's first page, or wc's count), read by polling the pane every 2 ms or so. The file is warm.
# wc -l is also timed as a plain process outside the pane, for comparison.
#   bench/count_terminal.sh build/release/board/app/kestovar [ROUNDS]
#   CORES=0,1 bench/count_terminal.sh ...   runs both programs on those cores only (taskset)
set -euo pipefail
kestovar=$(realpath "$1")
rounds=${2:-9}
socket=count-bench-$$
work=$(mktemp -d /tmp/kestovar-count-XXXXXX)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")

sysdir_with() {  # DIR Yes|No: a system directory with TVShowSpinWheel set
  cp -r "$(dirname "$kestovar")/sysdir" "$1"
  sed -i "s/^TVShowSpinWheel = .*/TVShowSpinWheel = $2/" "$1/KESTOVAR.INI"
}
sysdir_with "$work/yes" Yes
sysdir_with "$work/no" No
{ echo "first line"; yes "a line of the big file, sixty-four bytes long, for the count ..."; } |
  head -c $((1024 * 1024 * 1024)) >"$work/big.txt" || true
cat "$work/big.txt" >/dev/null

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s bench "sleep 100000" \; \
  set-option -g remain-on-exit on
now_ns() { date +%s%N; }
# COMMAND TEXT: milliseconds from starting COMMAND in the pane until TEXT shows in it.
time_in_pane() {
  tmux -L "$socket" respawn-pane -k -t bench "sleep 100000" \; send-keys -R -t bench \; \
    clear-history -t bench
  until [ -z "$(tmux -L "$socket" capture-pane -p -t bench | tr -d ' \n')" ]; do :; done
  local start end
  start=$(now_ns)
  tmux -L "$socket" respawn-pane -k -t bench "$1"
  until tmux -L "$socket" capture-pane -p -t bench | grep -q -- "$2"; do :; done
  end=$(now_ns)
  echo $(((end - start) / 1000))
}
viewer() {  # SYSDIR: the viewer on the big file until its first page shows, then Esc
  local us
  us=$(time_in_pane "${pin[*]} $kestovar --sysdir $1 v $work/big.txt; sleep 100000" "first line")
  tmux -L "$socket" send-keys -t bench Escape
  echo "$us"
}
anchor() {
  time_in_pane "${pin[*]} wc -l $work/big.txt; echo COUNTED; sleep 100000" "COUNTED"
}
direct() {  # wc -l outside the pane, for comparison
  local start end
  start=$(now_ns)
  "${pin[@]}" wc -l "$work/big.txt" >/dev/null
  end=$(now_ns)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

anchor >/dev/null
viewer "$work/yes" >/dev/null  # warm the program and its files
: >"$work/wc"
: >"$work/direct"
: >"$work/on"
: >"$work/off"
# Yes goes first in odd rounds and No in even ones, so that neither always runs on what the
# other left behind (a warmer cache, a busier machine).
for round in $(seq "$rounds"); do
  anchor >>"$work/wc"
  direct >>"$work/direct"
  if ((round % 2)); then
    viewer "$work/yes" >>"$work/on"
    viewer "$work/no" >>"$work/off"
  else
    viewer "$work/no" >>"$work/off"
    viewer "$work/yes" >>"$work/on"
  fi
done
wc_us=$(median <"$work/wc")
direct_us=$(median <"$work/direct")
on_us=$(median <"$work/on")
off_us=$(median <"$work/off")
echo "nproc $(nproc)${CORES:+, on cores $CORES}; $rounds rounds, medians"
printf 'wc -l:           %8.1f ms  (outside the pane: %.1f ms)\n' "$(echo "$wc_us / 1000" | bc -l)" \
  "$(echo "$direct_us / 1000" | bc -l)"
printf 'wheel Yes:       %8.1f ms  %5.2fx wc -l\n' "$(echo "$on_us / 1000" | bc -l)" \
  "$(echo "$on_us / $wc_us" | bc -l)"
printf 'wheel No:        %8.1f ms  %5.2fx wc -l\n' "$(echo "$off_us / 1000" | bc -l)" \
  "$(echo "$off_us / $wc_us" | bc -l)"
printf 'wheel Yes / No:  %8.2fx\n' "$(echo "$on_us / $off_us" | bc -l)"
paste "$work/on" "$work/off" | awk '{ printf "%.4f\n", $1 / $2 }' | sort -n >"$work/ratios"
printf 'round by round:  %8.2fx  (%.2fx to %.2fx)\n' "$(median <"$work/ratios")" \
  "$(head -1 "$work/ratios")" "$(tail -1 "$work/ratios")"
