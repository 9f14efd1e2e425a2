#!/usr/bin/env bash
# Whole commands side by side, in one run, on realistic page pictures:
#
#   lanternix-cli export page.gif --from page.bmp   vs  convert page.bmp page.gif
#   lanternix-cli export page.jpg -q 85 ...         vs  cjpeg -dct float -quality 85
#   lanternix-cli export page.png ...               vs  convert page.bmp page.png
#
# Each command runs RUNS times (alternating with its peer, so that a busy
# machine slows both alike); the best wall time and the largest peak
# resident memory are kept. Ratios are ours / peer; the GIF line also gives
# our peak memory over the size of the 24-bit picture.
#
# Usage: bench/side_by_side.sh [BUILD_DIR]      (default: build)
# Environment: RUNS (default 3), SIZES (default "1259x20000 1007x20000").
# Needs build/bin/lanternix-cli and build/bin/make_page, and the peers:
# scripts/install-deps --bench.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-3}
sizes=${SIZES:-"1259x20000 1007x20000"}

cli=$build/bin/lanternix-cli
make_page=$build/bin/make_page
for tool in "$cli" "$make_page"; do
  [ -x "$tool" ] || { echo "side_by_side: $tool is missing; build it first" >&2; exit 1; }
done
# The ImageMagick program itself, not whatever else may be first on PATH
# under the name convert.
convert=""
for candidate in /usr/bin/convert-im6.q16 /usr/bin/convert /usr/bin/magick; do
  if [ -x "$candidate" ]; then convert=$candidate; break; fi
done
cjpeg=$(command -v cjpeg || true)
timer=/usr/bin/time
for tool in "$convert" "$cjpeg" "$timer"; do
  [ -n "$tool" ] && [ -x "$tool" ] ||
    { echo "side_by_side: ImageMagick, cjpeg or GNU time is missing: scripts/install-deps --bench" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lanternix-side-by-side.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ImageMagick's stock policy refuses pictures higher than 16000 pixels and
# caps its memory; this run brings a policy of its own, found first.
cat > "$work/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="256KP"/>
  <policy domain="resource" name="height" value="256KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH=$work

# measure NAME COMMAND...: runs once, adds "seconds kilobytes" to NAME's
# list in $work/NAME.times.
measure() {
  local name=$1; shift
  local start end
  start=$(date +%s%N)
  if ! "$timer" -f '%M' -o "$work/$name.rss" "$@" >"$work/$name.out" 2>&1; then
    echo "side_by_side: '$*' failed:" >&2
    cat "$work/$name.out" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo "$(( end - start )) $(tail -n 1 "$work/$name.rss")" >> "$work/$name.times"
}

# best NAME: "seconds peak_megabytes" from the runs of NAME.
best() {
  awk 'NR == 1 || $1 < t { t = $1 } $2 > m { m = $2 }
       END { printf "%.3f %.1f\n", t / 1e9, m / 1024 }' "$work/$1.times"
}

# size_of FILE: "width height" as ImageMagick reads it.
size_of() { "$convert" "$1" -format '%w %h' info: 2>/dev/null; }

printf '%-22s %-6s %9s %9s %7s %10s %10s %7s\n' picture format ours_s peer_s ratio ours_MB peer_MB mem
for size in $sizes; do
  width=${size%x*}
  height=${size#*x}
  page=$work/page-$size.bmp
  "$make_page" "$width" "$height" "$page" >/dev/null
  picture_mb=$(awk -v w="$width" -v h="$height" 'BEGIN { printf "%.1f", w * h * 3 / 1048576 }')

  rm -f "$work"/*.times
  for ((i = 0; i < runs; i++)); do
    measure gif_ours "$cli" export "$work/ours.gif" --from "$page"
    measure gif_peer "$convert" "$page" "$work/peer.gif"
    measure jpg_ours "$cli" export "$work/ours.jpg" -q 85 --from "$page"
    measure jpg_peer "$cjpeg" -dct float -quality 85 -outfile "$work/peer.jpg" "$page"
    measure png_ours "$cli" export "$work/ours.png" --from "$page"
    measure png_peer "$convert" "$page" "$work/peer.png"
  done

  for format in gif jpg png; do
    read -r ours_s ours_mb <<< "$(best ${format}_ours)"
    read -r peer_s peer_mb <<< "$(best ${format}_peer)"
    got=$(size_of "$work/ours.$format")
    if [ "$got" != "$width $height" ]; then
      echo "side_by_side: ours.$format is '$got', not $width x $height" >&2
      exit 1
    fi
    ratio=$(awk -v a="$ours_s" -v b="$peer_s" 'BEGIN { printf "%.2f", a / b }')
    memory=$(awk -v a="$ours_mb" -v b="$picture_mb" 'BEGIN { printf "%.2f", a / b }')
    printf '%-22s %-6s %9s %9s %7s %10s %10s %7s\n' "$size (${picture_mb} MB)" "$format" \
      "$ours_s" "$peer_s" "$ratio" "$ours_mb" "$peer_mb" "$memory"
  done
done
echo
echo "ratio: our best wall time over the peer's; mem: our peak resident memory over the"
echo "24-bit picture (the whole process, the loaded page picture included)."
echo "targets: gif ratio <= 0.2 and mem <= 2.2; jpg ratio <= 1.3; png ratio <= 1.0"
