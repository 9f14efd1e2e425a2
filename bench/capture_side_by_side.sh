#!/usr/bin/env bash
# The whole road from an address to a PNG file, side by side in one run, on
# the same Chromium and the same local pages:
#
#   lanternix-cli capture URL -o page.png
#   node bench/playwright/shot.js URL 1024 page.png   (Playwright's
#        page.screenshot({ fullPage: true, path }))
#
# and, to show where our time goes, lanternix-cli capture URL alone (the
# page picture wb.bmp and its preview, without the PNG file).
#
# The pages are written by this script: sections of text, tables and
# gradients, HEIGHTS pixels high in all. Each command runs RUNS times,
# alternating with its peer so that a busy machine slows both alike; the
# best wall time and the largest peak resident memory of the tool's own
# process are kept. Ratios are ours / peer.
#
# Usage: bench/capture_side_by_side.sh [BUILD_DIR]        (default: build)
# Environment: RUNS (default 3), HEIGHTS (default "3000 20000 100000"),
# LANTERNIX_BROWSER (default /usr/bin/chromium).
# Needs build/bin/lanternix-cli, node and npm (scripts/install-deps
# --bench); playwright-core is installed into bench/playwright on the first
# run and nowhere else.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-3}
heights=${HEIGHTS:-"3000 20000 100000"}
export LANTERNIX_BROWSER=${LANTERNIX_BROWSER:-/usr/bin/chromium}

cli=$build/bin/lanternix-cli
[ -x "$cli" ] || { echo "capture_side_by_side: $cli is missing; build it first" >&2; exit 1; }
for tool in node npm "$LANTERNIX_BROWSER"; do
  command -v "$tool" >/dev/null ||
    { echo "capture_side_by_side: $tool is missing: scripts/install-deps --bench" >&2; exit 1; }
done
if [ ! -d "$here/playwright/node_modules/playwright-core" ]; then
  (cd "$here/playwright" && npm install --no-package-lock --no-audit --no-fund >/dev/null)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/lanternix-capture-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$here/common.sh"

best_time() { sort -n "$1" | head -1 | cut -d' ' -f1; }
peak_memory() { sort -n -k2 "$1" | tail -1 | cut -d' ' -f2; }
png_size() { node -e 'const b=require("fs").readFileSync(process.argv[1]);console.log(b.readUInt32BE(16)+"x"+b.readUInt32BE(20))' "$1"; }

printf '%-8s %10s %10s %7s %12s %12s %15s  %s\n' height ours_s peer_s ratio ours_peak_MB peer_peak_MB capture_only_s pictures
for height in $heights; do
  page=$work/page-$height.html
  write_page "$page" "$height"
  url=file://$page
  rm -f "$work/ours-$height.times" "$work/peer-$height.times" "$work/bare-$height.times"
  for run in $(seq "$runs"); do
    measure "$work/ours-$height.times" "$cli" capture "$url" -o "$work/ours-$height.png" --workdir "$work/wd"
    measure "$work/peer-$height.times" node "$here/playwright/shot.js" "$url" 1024 "$work/peer-$height.png"
    measure "$work/bare-$height.times" "$cli" capture "$url" --workdir "$work/wd"
  done
  ours=$(best_time "$work/ours-$height.times")
  peer=$(best_time "$work/peer-$height.times")
  awk -v h="$height" -v o="$ours" -v p="$peer" -v om="$(peak_memory "$work/ours-$height.times")" \
      -v pm="$(peak_memory "$work/peer-$height.times")" -v b="$(best_time "$work/bare-$height.times")" \
      -v pics="$(png_size "$work/ours-$height.png") / $(png_size "$work/peer-$height.png")" \
      'BEGIN { printf "%-8s %10.2f %10.2f %7.2f %12.0f %12.0f %15.2f  %s\n", h, o, p, o / p, om / 1024, pm / 1024, b, pics }'
done
