#!/usr/bin/env bash
# The soak of kestovar-board serve over loopback: 32 callers at once for 60 s (after a lone
# caller for 10 s, the anchor), the time from each key to the first byte of the answer, one node
# killed outright midway, then VESPRA.ON, USERS.DB, the listing files and the per-call folders
# checked. Its own checks are tried first (soak_self_test.py). Ends with 0 when nothing failed.
# Options go to soak.py (--help).
#   bench/soak/run.sh [build-dir] [--callers N] [--seconds S] [--transfers] ...
set -euo pipefail
build=${1:-build/release}
[ $# -gt 0 ] && shift
board=$build/board/app/kestovar-board
[ -x "$board" ] || { echo "no $board: build with cmake --preset release" >&2; exit 1; }
here=$(dirname "$0")
python3 "$here/soak_self_test.py" 2> /dev/null || {
  echo "the soak's own checks fail: python3 $here/soak_self_test.py" >&2; exit 1; }
exec python3 "$here/soak.py" "$build" "$@"
