#!/usr/bin/env bash
# Wake-ups a second of a caller's node while it waits at the caller menu, counted from outside:
# the voluntary context switches of the node's process over 10 s, with the caller alone (the
# anchor) and with a spy attached (kestovar-board spy), with the ratio to the anchor. The caller
# is a real telnet client and the spy a real client, each in a tmux pane of 80 x 25, on a fresh
# system directory.
#   bench/spy_wakeups.sh [build-dir]     (default: build/release)
set -euo pipefail
build=${1:-build/release}
kestovar=$(realpath "$build/board/app/kestovar")
board=$(realpath "$build/board/app/kestovar-board")
[ -x "$board" ] || { echo "no $board: build with cmake --preset release" >&2; exit 1; }
for tool in tmux telnet; do
  command -v $tool > /dev/null || { echo "$tool is needed (scripts/setup test)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/kestovar-spy-wakeups-XXXXXX)
socket=kestovar-spy-wakeups-$$
server=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
"$kestovar" --sysdir "$work/sys" --init off < /dev/null > /dev/null 2>&1 || true
printf 'secret12\n' | "$board" user add Ann --level 10 --password-stdin --sysdir "$work/sys" > /dev/null
"$board" serve --listen 127.0.0.1:0 --sysdir "$work/sys" 2> "$work/serve.log" &
server=$!
until grep -q "Listening on" "$work/serve.log"; do sleep 0.05; done
port=$(sed -n 's/.*Listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log" | head -1)

pane_shows() {  # PANE TEXT: waits until the pane shows TEXT
  local deadline=$((SECONDS + 15))
  until tmux -L "$socket" capture-pane -p -t "$1" 2>/dev/null | grep -q -- "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "\"$2\" did not show in $1" >&2; exit 1; }
    sleep 0.05
  done
}
switches() {  # PID: voluntary context switches of all its threads so far
  cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'
}
per_second() {  # PID: wake-ups a second over 10 s
  local before after
  sleep 1
  before=$(switches "$1")
  sleep 10
  after=$(switches "$1")
  awk -v n=$((after - before)) 'BEGIN {printf "%.1f", n / 10}'
}

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s caller "telnet 127.0.0.1 $port"
pane_shows caller Name
tmux -L "$socket" send-keys -t caller Ann Enter
pane_shows caller Password
tmux -L "$socket" send-keys -t caller secret12 Enter
pane_shows caller "Your choice"
node=$(pgrep -P "$server" | head -1)

anchor=$(per_second "$node")
printf '%-40s %8s wake-ups/s\n' "caller alone (anchor)" "$anchor"
tmux -L "$socket" new-session -d -x 80 -y 25 -s spy "$board spy 1 --sysdir $work/sys"
pane_shows spy "Your choice"
rate=$(per_second "$node")
ratio=$(awk -v r="$rate" -v a="$anchor" 'BEGIN {if (a > 0) printf "%.2f", r / a; else print "-"}')
printf '%-40s %8s wake-ups/s   ratio %s\n' "caller with a spy attached" "$rate" "$ratio"
