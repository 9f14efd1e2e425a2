#!/usr/bin/env bash
# Where a batch's time goes: the 20 pages of bench/batch_side_by_side.sh
# (file://, 2,000 to 8,000 pixels high) captured with batch -j 2 -v, RUNS
# times; each run's table (every phase's wall time summed over the pages,
# its share of the slots' time, the processor time of this program in it)
# and the processor time of the program and of the browser are printed as
# batch prints them. The browser's own share of painting (rasterising,
# compositing, PNG encoding) is split by bench/puppeteer/paint_trace.js.
#
# Usage: bench/batch_profile.sh [BUILD_DIR]          (default: build)
# Environment: RUNS (default 2), PAGES (default 20), JOBS (default 2),
# LANTERNIX_BROWSER (default /usr/bin/chromium).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-2}
pages=${PAGES:-20}
jobs=${JOBS:-2}
export LANTERNIX_BROWSER=${LANTERNIX_BROWSER:-/usr/bin/chromium}

cli=$build/bin/lanternix-cli
[ -x "$cli" ] || { echo "batch_profile: $cli is missing; build it first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lanternix-batch-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$here/common.sh"

write_batch_pages "$pages"
for run in $(seq "$runs"); do
  rm -rf "$work/out"
  echo "run $run: batch -j $jobs on $pages pages; cores: $(nproc)"
  "$cli" --lang en batch --list "$work/list.txt" --out-dir "$work/out" -j "$jobs" -v 2>&1 >/dev/null |
    sed -n '/pages in/,$p'
done
