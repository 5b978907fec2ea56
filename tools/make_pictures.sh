#!/usr/bin/env bash
# Pictures of the real screens for the README: runs kestovar in a tmux pane of 80 x 25 on a
# fresh copy of the shipped system directory, walks through the screens, saves each with the
# board's F12 key (SNAPnnnn.ANS) and renders it to OUTPUT_DIR/NAME.png with ansilove.
#   tools/make_pictures.sh KESTOVAR_BINARY OUTPUT_DIR      (for example docs/screens)
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 KESTOVAR_BINARY OUTPUT_DIR" >&2
  exit 2
fi
"$(dirname "$0")/../scripts/setup" tools
kestovar=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
work=$(mktemp -d)
trap 'tmux -L pictures kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
sys="$work/sys"
log="$sys/ACTIVITY.LOG"
t() { tmux -L pictures "$@"; }

# Waits until the pane shows TEXT; after 15 seconds it gives up and shows the pane.
wait_for() {
  local tries=0
  until t capture-pane -p -t pic 2>/dev/null | grep -q -- "$1"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
      echo "$0: the screen never showed \"$1\"; it shows:" >&2
      t capture-pane -p -t pic >&2 || true
      exit 1
    fi
    sleep 0.05
  done
}

# Lets the module act on the keys sent so far before the screen is saved.
settle() { sleep 0.3; }

# Sends cursor keys one at a time: the module takes one captured cursor key per read, so keys
# sent in one burst would not all count.
cursor() {
  local key
  for key in "$@"; do
    t send-keys -t pic "$key"
    sleep 0.1
  done
}

# Saves the screen with F12 and renders it as NAME.png. The board writes "Screen written to"
# into the activity log once the snapshot file is complete.
snap() {
  local before
  before=$(grep -c "Screen written to" "$log" 2>/dev/null || true)
  t send-keys -t pic F12
  local tries=0
  until [ "$(grep -c "Screen written to" "$log" 2>/dev/null || true)" -gt "$before" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && { echo "$0: F12 wrote no snapshot" >&2; exit 1; }
    sleep 0.05
  done
  mv "$sys/SNAP0001.ANS" "$work/$1.ANS"
  ansilove -q -o "$out/$1.png" "$work/$1.ANS" >/dev/null
  echo "  $out/$1.png"
}

# A session: kestovar with ARGS in a fresh pane; the first one makes the system directory.
start() {
  t -f /dev/null new-session -d -x 80 -y 25 -s pic "$kestovar --sysdir $sys $*"
}
wait_gone() {
  local tries=0
  while t has-session -t pic 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && { echo "$0: kestovar did not end" >&2; exit 1; }
    sleep 0.05
  done
}

echo "Pictures:"
# The resident session: the status screen, then the sysop screen on Alt-X.
start --init
wait_for "The board is waiting"
snap status
t send-keys -t pic M-x
wait_for "Adjust time"
cursor Down
settle
snap sysop-screen

# The text viewer, on a file named through the drive table (S: is the system directory).
t send-keys -t pic -l v
wait_for "ilename"
t send-keys -t pic -l 'S:\README.TXT'
t send-keys -t pic Enter
wait_for "KESTOVAR.INI"
settle
snap text-viewer
t send-keys -t pic Escape
wait_for "ENTER"
t send-keys -t pic Enter
wait_for "Adjust time"

# The directory viewer, on the system directory.
t send-keys -t pic -l d
wait_for "irectory to view"
t send-keys -t pic -l "S:\\"
t send-keys -t pic Enter
wait_for "BOARD.CFG"
settle
snap directory-viewer
t send-keys -t pic Escape
wait_for "ENTER"
t send-keys -t pic Enter
wait_for "Adjust time"

# The catalogue of menu functions, with function 5 highlighted.
t send-keys -t pic -l f
wait_for "not on this board"
cursor Down Down Down Down Down
settle
snap catalogue
t send-keys -t pic Escape
wait_for "Adjust time"

# The time and kilobyte adjustment, after two steps up on the time.
t send-keys -t pic -l a
wait_for "Time left"
cursor Up Up
settle
snap time-and-kilobytes
t send-keys -t pic Escape
wait_for "ENTER"
t send-keys -t pic Enter
wait_for "Adjust time"
t send-keys -t pic Escape
wait_for "The board is waiting"
t send-keys -t pic M-q
wait_gone

# The report of a system directory without KESTOVAR.INI.
mv "$sys/KESTOVAR.INI" "$work/KESTOVAR.INI"
start run
wait_for "INI file has not been found"
settle
snap missing-ini
t send-keys -t pic Enter
wait_gone
