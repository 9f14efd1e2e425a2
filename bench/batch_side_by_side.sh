#!/usr/bin/env bash
# Many pages with one browser, side by side in one run, on the same Chromium
# and the same local pages: 20 ordinary pages from 2,000 to 8,000 pixels
# high (sections of text, tables and gradients), served over HTTP from
# 127.0.0.1 as a site serves them, each written to a PNG file:
#
#   lanternix-cli batch --list LIST --out-dir DIR -j 2     (and the default -j)
#   node bench/playwright/batch.js LIST DIR 1024           (one browser, one
#   node bench/puppeteer/batch.js LIST DIR 1024             context, a new page
#                                                           per address,
#                                                           sequential, fullPage)
#
# and, for pages that must not share cookies or storage, each page in a
# browser context of its own on both sides:
#
#   lanternix-cli batch ... -j 2 --isolate
#   node bench/playwright/batch.js LIST DIR 1024 --context-per-page
#
# Each command runs RUNS times, in turn with the others so that a busy
# machine slows all alike; the best wall time is kept, and the peak resident
# memory of the tool's own process (not the browser's). Pages per second
# are 20 / wall time; the ratio is the tool's pages per second over
# Playwright's in the same mode (shared context, or a context per page).
#
# Usage: bench/batch_side_by_side.sh [BUILD_DIR]          (default: build)
# Environment: RUNS (default 3), PAGES (default 20), ORDER (the commands
# to run, by name; default all, and it must hold playwright), LANTERNIX_BROWSER
# (default /usr/bin/chromium). Needs node and npm (scripts/install-deps
# --bench); playwright-core and puppeteer-core are installed into
# bench/playwright and bench/puppeteer on the first run and nowhere else.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-3}
pages=${PAGES:-20}
export LANTERNIX_BROWSER=${LANTERNIX_BROWSER:-/usr/bin/chromium}

cli=$build/bin/lanternix-cli
[ -x "$cli" ] || { echo "batch_side_by_side: $cli is missing; build it first" >&2; exit 1; }
for tool in node npm "$LANTERNIX_BROWSER"; do
  command -v "$tool" >/dev/null ||
    { echo "batch_side_by_side: $tool is missing: scripts/install-deps --bench" >&2; exit 1; }
done
for peer in playwright puppeteer; do
  if [ ! -d "$here/$peer/node_modules" ]; then
    (cd "$here/$peer" && npm install --no-package-lock --no-audit --no-fund >/dev/null)
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lanternix-batch-bench.XXXXXX")
served_pid=
trap '[ -n "$served_pid" ] && kill -- "-$served_pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$here/common.sh"

write_batch_pages "$pages"
serve "$work"
sed -i "s#^file://$work/#http://127.0.0.1:$served_port/#" "$work/list.txt"

# measure_batch LIST COMMAND...: measure (common.sh) into a fresh output
# folder, which must then hold a picture of every page.
measure_batch() {
  rm -rf "$work/out"; mkdir "$work/out"
  measure "$@"
  local written
  written=$(find "$work/out" -name '*.png' | wc -l)
  [ "$written" -eq "$pages" ] ||
    { echo "batch_side_by_side: $written of $pages pictures: ${*:2}" >&2; cat "$work/last.err" >&2; exit 1; }
}

declare -A command
command[ours_j2]="$cli batch --list $work/list.txt --out-dir $work/out -j 2"
command[ours_default]="$cli batch --list $work/list.txt --out-dir $work/out"
command[playwright]="node $here/playwright/batch.js $work/list.txt $work/out 1024"
command[puppeteer]="node $here/puppeteer/batch.js $work/list.txt $work/out 1024"
command[ours_isolate]="$cli batch --list $work/list.txt --out-dir $work/out -j 2 --isolate"
command[playwright_isolate]="node $here/playwright/batch.js $work/list.txt $work/out 1024 --context-per-page"
order=${ORDER:-"ours_j2 ours_default playwright puppeteer ours_isolate playwright_isolate"}
for run in $(seq "$runs"); do
  for name in $order; do
    # shellcheck disable=SC2086 # the command is split into its words on purpose
    measure_batch "$work/$name.times" ${command[$name]}
  done
done

best() { sort -n "$work/$1.times" | head -1 | cut -d' ' -f1; }
peak() { sort -n -k2 "$work/$1.times" | tail -1 | cut -d' ' -f2; }
echo "$pages pages, 2000 to 8000 pixels high, over HTTP, best of $runs runs; cores: $(nproc)"
printf '%-20s %8s %12s %18s %10s\n' tool wall_s pages_per_s vs_playwright peak_MB
for name in $order; do
  case $name in *isolate) peer=$(best playwright_isolate) ;; *) peer=$(best playwright) ;; esac
  awk -v n="$name" -v t="$(best "$name")" -v p="$peer" -v c="$pages" -v m="$(peak "$name")" \
    'BEGIN { printf "%-20s %8.2f %12.2f %18.2f %10.0f\n", n, t, c / t, p / t, m / 1024 }'
done
