#!/usr/bin/env bash
# Memory over a long batch: PAGES ordinary pages (default 2,000; 2,000 to
# 8,000 pixels high, with pictures and scripts, served from 127.0.0.1) in
# one batch, sampled every 100 pages (bench/batch_memory.py), once for each
# value of --recycle in RECYCLE ("0" is no recycling; "default" runs without
# the option, at the built-in default):
#
#   lanternix-cli batch --list LIST --out-dir DIR --json -j 2 --recycle N
#
# Each 100 pages are a row of the CSV file (default batch_memory.csv in the
# build folder): label, pages, seconds, our process's resident memory (mean
# and highest of the samples, one a second, since the row before), the
# browser's whole process tree as PSS (mean, lowest, highest; and RSS, which
# counts shared pages in each process), and how many browser processes there
# were. At the end a compact table: pages against our mean MB and the
# browser's mean PSS MB, a column a run.
#
# Usage: bench/batch_memory.sh [BUILD_DIR] [CSV]
# Environment: PAGES (default 2000), RECYCLE (default "0 50 200 500"), JOBS
# (default 2), LANTERNIX_BROWSER (default /usr/bin/chromium). A run of
# 2,000 pages takes 15 to 20 minutes on an idle 2-core machine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
csv=${2:-$build/batch_memory.csv}
pages=${PAGES:-2000}
recycle=${RECYCLE:-0 50 200 500}
export LANTERNIX_BROWSER=${LANTERNIX_BROWSER:-/usr/bin/chromium}

cli=$build/bin/lanternix-cli
[ -x "$cli" ] || { echo "batch_memory: $cli is missing; build it first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "batch_memory: python3 is missing" >&2; exit 1; }

rm -f "$csv"
for n in $recycle; do
  if [ "$n" = default ]; then
    python3 "$here/batch_memory.py" --csv "$csv" --pages "$pages" --jobs "${JOBS:-2}" --label default "$cli"
  else
    python3 "$here/batch_memory.py" --csv "$csv" --pages "$pages" --jobs "${JOBS:-2}" --recycle "$n" \
      --label "recycle $n" "$cli"
  fi
done

echo
echo "$pages pages, -j ${JOBS:-2}; MB: ours / browser PSS; cores: $(nproc)"
python3 - "$csv" <<'EOF'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
labels = list(dict.fromkeys(row["label"] for row in rows))
pages = sorted({int(row["pages"]) for row in rows})
cell = {(row["label"], int(row["pages"])): f'{row["ours_rss_mb"]} / {row["browser_pss_mb"]}' for row in rows}
print("pages".rjust(6) + "".join(label.rjust(16) for label in labels))
for n in pages:
    print(str(n).rjust(6) + "".join(cell.get((label, n), "").rjust(16) for label in labels))
last = {row["label"]: row for row in rows}
print("secs".rjust(6) + "".join(last[label]["seconds"].rjust(16) for label in labels))
EOF
