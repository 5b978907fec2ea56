#!/usr/bin/env bash
# Pictures of the real screens for the documentation: runs kestovar in a tmux pane of 80 x 25 on
# a fresh copy of the shipped system directory, walks through the screens, saves each with the
# board's F12 key (SNAPnnnn.ANS) and renders it to PNG with ansilove when that is installed.
#   tools/make_pictures.sh KESTOVAR_BINARY OUTPUT_DIR
set -euo pipefail
kestovar=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
work=$(mktemp -d)
trap 'tmux -L pictures kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
sys="$work/sys"
t() { tmux -L pictures "$@"; }
wait_for() { until t capture-pane -p -t pic | grep -q -- "$1"; do sleep 0.05; done; }
snap() {  # NAME: saves the screen as NAME.ANS (and NAME.png)
  t send-keys -t pic F12
  until [ -e "$sys/SNAP0001.ANS" ]; do sleep 0.05; done
  mv "$sys/SNAP0001.ANS" "$out/$1.ANS"
  if command -v ansilove >/dev/null; then ansilove -q -o "$out/$1.png" "$out/$1.ANS" >/dev/null; fi
}

t -f /dev/null new-session -d -x 80 -y 25 -s pic "$kestovar --sysdir $sys --init"
wait_for "The board is waiting"
snap status
t send-keys -t pic M-x
wait_for "Adjust time"
t send-keys -t pic Down
sleep 0.2
snap sysop-screen
t send-keys -t pic -l v
wait_for "ilename"
t send-keys -t pic -l "$sys/README.TXT"
t send-keys -t pic Enter
wait_for "KESTOVAR.INI"
snap text-viewer
t send-keys -t pic Escape
wait_for "ENTER"
t send-keys -t pic Enter
wait_for "Adjust time"
t send-keys -t pic -l d
wait_for "irectory to view"
t send-keys -t pic -l "$sys"
t send-keys -t pic Enter
wait_for "BOARD.CFG"
snap directory-viewer
t send-keys -t pic Escape
wait_for "ENTER"
t send-keys -t pic Enter
wait_for "Adjust time"
t send-keys -t pic -l f
wait_for "not on this board"
for _ in 1 2 3 4 5; do t send-keys -t pic Down; done
sleep 0.2
snap catalogue
t send-keys -t pic Escape
wait_for "Adjust time"
t send-keys -t pic -l a
wait_for "Time left"
snap time-and-kilobytes
t send-keys -t pic Escape
wait_for "ENTER"
t send-keys -t pic Enter
wait_for "Adjust time"
t send-keys -t pic Escape
wait_for "The board is waiting"
t send-keys -t pic M-q
echo "Pictures in $out"
