#!/usr/bin/env bash
# lanternix-cli diff against odiff and pixelmatch, side by side in one run,
# on pairs of page pictures 1259 x 20000 (bench/make_diff_pair):
#
#   same size  a.png against b.png: a few changes (two recoloured boxes and a
#              band of text moved down a pixel)
#   grown      a.png against grown.png: a 300-row banner inserted 2000 rows
#              down, nothing else changed
#
# Each tool runs as its users run it: lanternix-cli diff --json; odiff's own
# binary (from odiff-bin) with --parsable-stdout, plain and with
# --antialiasing (the way that leaves anti-aliased pixels out, as we and
# pixelmatch do by default); pixelmatch in node with pngjs decoding. Each
# command runs RUNS times, the tools taking turns so that a busy machine
# slows them alike; the best wall time and the largest peak resident memory
# are kept, with each tool's count of changed pixels. Ratios are the
# peer's time over ours (above 1: we are faster).
#
# Usage: bench/diff_side_by_side.sh [BUILD_DIR]      (default: build)
# Environment: RUNS (default 5), SIZE (default 1259x20000).
# Needs build/bin/lanternix-cli and build/bin/make_diff_pair (a build with
# -DLANTERNIX_BENCH=ON), node and npm; the npm pieces are installed into
# bench/diff on the first run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
size=${SIZE:-1259x20000}

cli=$build/bin/lanternix-cli
make_pair=$build/bin/make_diff_pair
for tool in "$cli" "$make_pair"; do
  [ -x "$tool" ] || { echo "diff_side_by_side: $tool is missing; build it first" >&2; exit 1; }
done
for tool in node npm /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "diff_side_by_side: $tool is missing: scripts/install-deps --bench" >&2; exit 1; }
done
if [ ! -d "$here/diff/node_modules/pixelmatch" ] || [ ! -d "$here/diff/node_modules/odiff-bin" ]; then
  (cd "$here/diff" && npm install --no-package-lock --no-audit --no-fund >/dev/null)
fi
odiff=$(cd "$here/diff" && node -e 'console.log(require("odiff-bin/binary.js").findBinary())' 2>/dev/null ||
        ls "$here"/diff/node_modules/@odiff/*/odiff | head -1)
[ -x "$odiff" ] || { echo "diff_side_by_side: no odiff binary in bench/diff/node_modules" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_pair" "${size%x*}" "${size#*x}" "$work"

# The command line of each tool for a pair; its output's last line holds
# its count of changed pixels.
tools=(ours odiff odiff-aa pixelmatch)
command_of() {
  case $1 in
    ours) echo "$cli --lang en diff $2 $3 --json" ;;
    odiff) echo "$odiff $2 $3 --parsable-stdout" ;;
    odiff-aa) echo "$odiff $2 $3 --parsable-stdout --antialiasing" ;;
    pixelmatch) echo "node $here/diff/pixelmatch.mjs $2 $3" ;;
  esac
}
count_of() {
  case $1 in
    ours) sed -n 's/.*"changed_pixels":\([0-9]*\).*"inserted":\(\[[^]]*\]\).*/\1 (inserted \2)/p' "$2" ;;
    odiff*) tail -1 "$2" | cut -d';' -f1 ;;
    pixelmatch) tail -1 "$2" ;;
  esac
}

# run TOOL PAIR A B: once, appending "seconds kilobytes" to $work/TOOL-PAIR.
# A difference found is no failure: the exit status says only whether the
# tool ran (ours 0 or 1, odiff 0, 21 or 22, pixelmatch 0).
run() {
  local tool=$1 pair=$2 status=0
  /usr/bin/time -f "%e %M" -o "$work/time" $(command_of "$tool" "$work/$3" "$work/$4") >"$work/$tool-$pair.out" 2>"$work/err" || status=$?
  case "$tool:$status" in
    ours:0 | ours:1 | odiff*:0 | odiff*:21 | odiff*:22 | pixelmatch:0) ;;
    *) echo "diff_side_by_side: $tool failed ($status):" >&2; cat "$work/err" >&2; exit 1 ;;
  esac
  tail -1 "$work/time" >>"$work/$tool-$pair"
}

pairs=("same a.png b.png" "grown a.png grown.png")
for ((i = 0; i < runs; i++)); do
  for entry in "${pairs[@]}"; do
    read -r pair a b <<<"$entry"
    for tool in "${tools[@]}"; do run "$tool" "$pair" "$a" "$b"; done
  done
done

best() { sort -n "$1" | head -1 | cut -d' ' -f1; }
peak() { sort -k2 -n "$1" | tail -1 | cut -d' ' -f2; }
echo "diff side by side: $size pictures, best of $runs runs"
for entry in "${pairs[@]}"; do
  read -r pair a b <<<"$entry"
  ours=$(best "$work/ours-$pair")
  echo
  echo "pair: $pair ($a against $b)"
  printf '  %-11s %8s %10s %8s  %s\n' tool seconds "peak MB" "÷ ours" "changed pixels"
  for tool in "${tools[@]}"; do
    seconds=$(best "$work/$tool-$pair")
    printf '  %-11s %8s %10d %8.2f  %s\n' "$tool" "$seconds" $(( $(peak "$work/$tool-$pair") / 1024 )) \
      "$(awk -v a="$seconds" -v b="$ours" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
      "$(count_of "$tool" "$work/$tool-$pair.out")"
  done
done
