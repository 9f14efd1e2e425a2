#!/usr/bin/env bash
# Real pages side by side in one run: documentation from Debian's packages
# and two generated pages, all served over HTTP from 127.0.0.1, each taken
# to a PNG file at 1024 wide by
#
#   lanternix-cli capture URL -w 1024 -o page.png
#   node bench/playwright/shot.js URL 1024 page.png   (fullPage)
#
# Each command runs RUNS times, alternating with its peer; the best wall
# time is kept, and the highest peak resident memory of the whole process
# tree (the tool and its browser) seen in any run, sampled every 50 ms.
# Ratios are ours / Playwright's. Where Playwright's picture is shorter than
# ours (it stops at Chromium's largest texture) the seconds per 1,000 rows
# are compared as well. Our phase split is then taken once per page with
# `lanternix-cli batch -v` on a list of that one page.
#
# Usage: bench/real_pages.sh [BUILD_DIR]          (default: build)
# Environment: RUNS (default 2), PAGES (names from the table below, default
# all), LANTERNIX_BROWSER (default /usr/bin/chromium).
# Installs the documentation packages it needs with apt-get when they are
# missing (root); playwright-core goes into bench/playwright.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-2}
export LANTERNIX_BROWSER=${LANTERNIX_BROWSER:-/usr/bin/chromium}
cli=$build/bin/lanternix-cli
[ -x "$cli" ] || { echo "real_pages: $cli is missing; build it first" >&2; exit 1; }

# name  package  path under /usr/share/doc
pages_table="os        python3.11-doc     python3.11/html/library/os.html
stdtypes  python3.11-doc     python3.11/html/library/stdtypes.html
syn-expr  cargo-doc          cargo/doc/syn/enum.Expr.html
django    python-django-doc  python-django-doc/html/ref/forms/fields.html
node-fs   nodejs-doc         nodejs/api/fs.html
gen-3000  -                  3000
gen-20000 -                  20000"
selected=${PAGES:-$(cut -d' ' -f1 <<<"$pages_table" | tr '\n' ' ')}

missing=$(awk -v want=" $selected " 'index(want, " " $1 " ") && $2 != "-" { print $2 }' <<<"$pages_table" | sort -u |
  while read -r pkg; do dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed' || echo "$pkg"; done)
if [ -n "$missing" ]; then
  # --no-remove: a documentation package must never take a package away
  # (nodejs-doc conflicts with a vendor's nodejs, which apt would remove).
  # shellcheck disable=SC2086 # one word per package
  apt-get install -y --no-remove --no-install-recommends $missing >/dev/null ||
    { echo "real_pages: cannot install $missing (run as root, apt-get update first, or leave out the pages that" \
        "need a package that conflicts with one installed: PAGES=...)" >&2; exit 1; }
fi
# The release package.json names, installed again when another is there.
wanted=$(node -p 'require(process.argv[1]).dependencies["playwright-core"]' "$here/playwright/package.json")
installed=$(node -p 'require(process.argv[1]).version' "$here/playwright/node_modules/playwright-core/package.json" 2>/dev/null || true)
if [ "$wanted" != "$installed" ]; then
  (cd "$here/playwright" && npm install --no-package-lock --no-audit --no-fund >/dev/null)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/lanternix-real-pages.XXXXXX")
served_pid=
trap '[ -n "$served_pid" ] && kill -- "-$served_pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$here/common.sh"

# The documentation and the generated pages under one root.
mkdir -p "$work/site"
ln -s /usr/share/doc "$work/site/doc"
serve "$work/site"

# measure_tree LIST COMMAND...: as measure (common.sh), with the peak of the
# whole tree's resident memory in place of the tool's own. A run that fails
# is told and returns 1; the page is then left out and the others go on.
measure_tree() {
  local list=$1; shift
  local start=$EPOCHREALTIME status=0
  "$@" >/dev/null 2>"$work/last.err" &
  local pid=$!
  python3 "$here/tree_peak.py" "$pid" >"$work/tree.peak" &
  local sampler=$!
  wait "$pid" || status=$?
  local end=$EPOCHREALTIME
  wait "$sampler" || true
  [ "$status" -eq 0 ] || { echo "real_pages: failed: $*" >&2; tail -3 "$work/last.err" >&2; return 1; }
  awk -v a="$start" -v b="$end" -v m="$(cat "$work/tree.peak")" 'BEGIN { printf "%.2f %d\n", b - a, m }' >> "$list"
}

png_rows() { python3 -c 'import sys,struct; print(struct.unpack(">I", open(sys.argv[1],"rb").read(24)[20:24])[0])' "$1"; }
best_time() { sort -n "$1" | head -1 | cut -d' ' -f1; }
peak_memory() { sort -n -k2 "$1" | tail -1 | cut -d' ' -f2; }

printf '%-10s %8s %8s %8s %7s %9s %9s %10s %10s\n' page ours_s peer_s ratio rows_ratio ours_rows peer_rows ours_MB peer_MB
ratios=()
for name in $selected; do
  read -r _ _ path < <(awk -v n="$name" '$1 == n' <<<"$pages_table")
  case $name in
    gen-*) write_page "$work/site/$name.html" "$path"; url=http://127.0.0.1:$served_port/$name.html ;;
    *) url=http://127.0.0.1:$served_port/doc/$path ;;
  esac
  rm -f "$work/$name".{ours,peer}
  failed=0
  for _ in $(seq "$runs"); do
    measure_tree "$work/$name.ours" "$cli" capture "$url" -w 1024 -o "$work/$name-ours.png" --workdir "$work/wd" || failed=1
    measure_tree "$work/$name.peer" node "$here/playwright/shot.js" "$url" 1024 "$work/$name-peer.png" || failed=1
  done
  [ "$failed" -eq 0 ] || { printf '%-10s failed\n' "$name"; continue; }
  ours=$(best_time "$work/$name.ours"); peer=$(best_time "$work/$name.peer")
  ours_rows=$(png_rows "$work/$name-ours.png"); peer_rows=$(png_rows "$work/$name-peer.png")
  line=$(awk -v n="$name" -v o="$ours" -v p="$peer" -v orows="$ours_rows" -v prows="$peer_rows" \
      -v om="$(peak_memory "$work/$name.ours")" -v pm="$(peak_memory "$work/$name.peer")" \
      'BEGIN { printf "%-10s %8.2f %8.2f %8.2f %7.2f %9d %9d %10.0f %10.0f", n, o, p, o / p, (o / orows) / (p / prows), orows, prows, om / 1024, pm / 1024 }')
  echo "$line"
  case $name in gen-*|node-fs) ;; *) ratios+=("$(awk '{ print $4 }' <<<"$line")") ;; esac
done
if [ ${#ratios[@]} -gt 0 ]; then
  printf '%s\n' "${ratios[@]}" | sort -n |
    awk '{ r[NR] = $1 } END { printf "median ratio over %d documentation pages (node-fs apart): %.2f\n", NR, NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
fi

echo
echo "where our time goes (batch -v of each page alone; seconds):"
for name in $selected; do
  read -r _ _ path < <(awk -v n="$name" '$1 == n' <<<"$pages_table")
  case $name in
    gen-*) url=http://127.0.0.1:$served_port/$name.html ;;
    *) url=http://127.0.0.1:$served_port/doc/$path ;;
  esac
  echo "$url" > "$work/one.txt"
  rm -rf "$work/out"
  echo "== $name"
  LANTERNIX_LANG=en "$cli" batch --list "$work/one.txt" --out-dir "$work/out" -w 1024 -v 2>&1 >/dev/null | tail -16
done
