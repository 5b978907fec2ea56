#!/usr/bin/env bash
# Wake-ups a second of the board while it waits for a key, counted from outside: the voluntary
# context switches of all its threads (/proc/PID/task/*/status) over 10 s, on the status screen
# (the anchor), the sysop screen, the text viewer and the directory viewer, each with its ratio
# to the status screen. Then the escape wait: the time from an Escape typed in the text viewer
# to the end of the program, the best and the mean of five. Each scene runs in a tmux pane of
# 80 x 25 on a fresh system directory.
#   bench/wakeups.sh [build-dir]     (default: build/release)
set -euo pipefail
build=${1:-build/release}
kestovar=$(realpath "$build/board/app/kestovar")
[ -x "$kestovar" ] || { echo "no $kestovar: build with cmake --preset release" >&2; exit 1; }
command -v tmux > /dev/null || { echo "tmux is needed: apt-get install tmux" >&2; exit 1; }
work=$(mktemp -d /tmp/kestovar-wakeups-XXXXXX)
socket=kestovar-wakeups-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
"$kestovar" --sysdir "$work/sys" --init off < /dev/null > /dev/null 2>&1 || true

start() {  # WORDS TEXT: starts kestovar with WORDS, waits until TEXT shows, prints its pid
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s bench \
    "$kestovar --sysdir $work/sys --init $1; sleep 60"
  local deadline=$((SECONDS + 10))
  until tmux -L "$socket" capture-pane -p -t bench 2>/dev/null | grep -q -- "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "\"$2\" did not show" >&2; exit 1; }
    sleep 0.02
  done
  pgrep -P "$(tmux -L "$socket" display -p -t bench '#{pane_pid}')" kestovar
}
stop() {  # ends the pane's server, and waits until it is gone
  tmux -L "$socket" kill-server 2>/dev/null || true
  while tmux -L "$socket" has-session 2>/dev/null; do sleep 0.02; done
}
switches() {  # PID: voluntary context switches of all its threads so far
  cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'
}
per_second() {  # WORDS TEXT: wake-ups a second while the screen waits
  local pid before after
  pid=$(start "$1" "$2")
  sleep 1
  before=$(switches "$pid")
  sleep 10
  after=$(switches "$pid")
  stop
  awk -v n=$((after - before)) 'BEGIN {printf "%.1f", n / 10}'
}

anchor=$(per_second "" "The board is waiting")
printf '%-40s %8s wake-ups/s\n' "status screen (anchor)" "$anchor"
for scene in "run|Adjust time and kilobytes|sysop screen" \
             "v $work/sys/WELCOME.TXT|Welcome to the Kestovar|text viewer" \
             "d $work/sys|BOARD.CFG|directory viewer"; do
  IFS='|' read -r words text label <<< "$scene"
  rate=$(per_second "$words" "$text")
  ratio=$(awk -v r="$rate" -v a="$anchor" 'BEGIN {if (a > 0) printf "%.2f", r / a; else print "-"}')
  printf '%-40s %8s wake-ups/s   ratio %s\n' "$label" "$rate" "$ratio"
done

# The escape wait: Escape alone leaves the viewer once nothing followed it for the wait.
times=()
for _ in 1 2 3 4 5; do
  pid=$(start "v $work/sys/WELCOME.TXT" "Welcome to the Kestovar")
  sleep 0.3
  t0=$(date +%s%N)
  tmux -L "$socket" send-keys -t bench Escape
  while kill -0 "$pid" 2>/dev/null; do :; done
  t1=$(date +%s%N)
  stop
  times+=($(( (t1 - t0) / 1000000 )))
done
printf '%-40s best %s ms, mean %s ms\n' "Escape to the end of the viewer" \
  "$(printf '%s\n' "${times[@]}" | sort -n | head -1)" \
  "$(printf '%s\n' "${times[@]}" | awk '{s += $1} END {printf "%.1f", s / NR}')"
