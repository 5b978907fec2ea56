#!/bin/sh
# Peak resident memory of whole processes viewing a 1 KiB and a 1 GiB text file: each pages to the
# end of its file and back and forth ten times. The files are generated under /tmp and removed.
#   bench/viewer_memory.sh [build-dir]     (default: build/release)
set -eu
build=${1:-build/release}
program="$build/bench/viewer_bench"
[ -x "$program" ] || { echo "no $program: build with cmake --preset release" >&2; exit 1; }
data=$(mktemp -d /tmp/kestovar-memory-XXXXXX)
trap 'rm -rf "$data"' EXIT

peak_kib() {  # the "Maximum resident set size" of one viewing
  /usr/bin/time -v "$program" --view "$1" "$2" 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p'
}

small_pieces=$("$program" --make-text "$data/SMALL.TXT" 1024)
big_pieces=$("$program" --make-text "$data/BIG.TXT" 1073741824)
small=$(peak_kib "$data/SMALL.TXT" "$small_pieces")
big=$(peak_kib "$data/BIG.TXT" "$big_pieces")
echo "peak RSS viewing 1 KiB ($small_pieces pieces): $small KiB"
echo "peak RSS viewing 1 GiB ($big_pieces pieces): $big KiB"
echo "difference: $((big - small)) KiB"
