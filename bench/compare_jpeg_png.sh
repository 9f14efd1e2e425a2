#!/usr/bin/env bash
# Whole commands side by side, in one run, on the same page picture:
#   lanternix-cli export page.jpg --from page.bmp -q 85   vs   cjpeg -dct float -quality 85
#   lanternix-cli export page.png --from page.bmp         vs   convert page.bmp page.png
# Targets: JPEG at most 1.3 x cjpeg's time, PNG at most 1.0 x ImageMagick's.
#
# usage: bench/compare_jpeg_png.sh [BUILD_DIR]
#   RUNS (5) runs of each command, interleaved; the median counts.
#   WIDTHS ("1259 1007") and HEIGHT (20000): the page pictures made by make_page.
#   LANTERNIX_CLI: the program to measure (BUILD_DIR/bin/lanternix-cli).
# Needs cjpeg (libjpeg-turbo-progs) and convert (imagemagick): scripts/install-deps --bench.
set -euo pipefail

build=${1:-build}
cli=${LANTERNIX_CLI:-$build/bin/lanternix-cli}
make_page=$build/bin/make_page
runs=${RUNS:-5}
widths=${WIDTHS:-"1259 1007"}
height=${HEIGHT:-20000}

for tool in "$cli" "$make_page"; do
  [ -x "$tool" ] || { echo "missing $tool (build with -DLANTERNIX_BENCH=ON)" >&2; exit 1; }
done
for tool in cjpeg convert; do
  command -v $tool >/dev/null || { echo "missing $tool: scripts/install-deps --bench" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ImageMagick's stock policy refuses pictures over 16000 pixels high; a
# policy file found first on MAGICK_CONFIGURE_PATH takes its place.
mkdir -p "$work/magick"
cat >"$work/magick/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH="$work/magick"

# Runs a command once; prints "elapsed cpu" in seconds.
measure() {
  local TIMEFORMAT='%R %U %S' line
  line=$({ time "$@" >/dev/null 2>"$work/stderr"; } 2>&1) || { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$line"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
record() {
  local key=$1 out
  shift
  out=$(measure "$@")
  times[$key.e]+="${out% *} "
  times[$key.c]+="${out#* } "
}
col() { tr ' ' '\n' <<<"${times[$1]}" | sed '/^$/d' | median; }

status=0
verdict() { # name, ours, theirs, limit
  awk -v n="$1" -v a="$2" -v b="$3" -v l="$4" 'BEGIN {
    r = a / b; printf "  %-5s ratio %.2f (target <= %.1f) %s\n", n, r, l, (r <= l) ? "ok" : "MISSED"; exit (r <= l) ? 0 : 1 }' ||
    status=1
}

for width in $widths; do
  page="$work/page.bmp"
  "$make_page" "$width" "$height" "$page"
  times=()
  for ((i = 0; i < runs; i++)); do
    record ours_jpg "$cli" export "$work/ours.jpg" --from "$page" -q 85 --workdir "$work"
    record cjpeg cjpeg -dct float -quality 85 -outfile "$work/cjpeg.jpg" "$page"
    record ours_png "$cli" export "$work/ours.png" --from "$page" --workdir "$work"
    record convert convert "$page" "$work/convert.png"
  done
  echo "page $width x $height, median of $runs runs (elapsed s, cpu s):"
  for key in ours_jpg cjpeg ours_png convert; do
    printf "  %-9s %7.3f %7.3f\n" "$key" "$(col $key.e)" "$(col $key.c)"
  done
  if cmp -s "$work/ours.jpg" "$work/cjpeg.jpg"; then echo "  JPEG files identical"; else echo "  JPEG files differ"; fi
  verdict JPEG "$(col ours_jpg.e)" "$(col cjpeg.e)" 1.3
  verdict PNG "$(col ours_png.e)" "$(col convert.e)" 1.0
done
exit $status
