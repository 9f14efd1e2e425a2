#!/usr/bin/env bash
# Pages a second on a pool of browsers that run already: N Chromiums started
# here, headless, with --remote-debugging-port=0 (as the tests start them),
# and the 20 pages of bench/batch_side_by_side.sh spread over them, one
# slot on each:
#
#   lanternix-cli batch --list LIST --out-dir DIR --browser-url URL1 ... URLN
#
# for N = 1, 2 and 4; one Chromium with 2 slots; and for reference the
# batch's own browser at -j 2, its pages as tabs of one context and, with
# --isolate, each in a context of its own as on a pool. With BROWSERLESS=1,
# also a browserless server (npm @browserless.io/browserless, installed into
# bench/browserless on the first run) on Debian's Chromium at 127.0.0.1,
# 2 sessions at once: --browser-url ws://127.0.0.1:PORT/chromium?token=...
# --slots 2 (the token is made here, and never printed). Every setup reads
# the pages from a server on 127.0.0.1 started here, as remote browsers
# would, so the figures are not those of batch_side_by_side.sh (file://).
#
# The pool's browsers start once, before the first run, and stay for all
# of them. Each command runs RUNS times, in turn with the others; the best
# wall time is kept.
#
# Usage: bench/batch_pool.sh [BUILD_DIR]          (default: build)
# Environment: RUNS (default 3), PAGES (default 20), LANTERNIX_BROWSER
# (default /usr/bin/chromium), BROWSERLESS (default 0).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-3}
pages=${PAGES:-20}
browserless=${BROWSERLESS:-0}
export LANTERNIX_BROWSER=${LANTERNIX_BROWSER:-/usr/bin/chromium}

cli=$build/bin/lanternix-cli
[ -x "$cli" ] || { echo "batch_pool: $cli is missing; build it first" >&2; exit 1; }
command -v "$LANTERNIX_BROWSER" >/dev/null || { echo "batch_pool: $LANTERNIX_BROWSER is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lanternix-pool-bench.XXXXXX")
# Each server or browser started here leads a process group of its own
# (Debian's chromium is a script that starts the browser as its child), so
# that ending the group ends all of it.
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
. "$here/common.sh"

# start_chromium N: a headless Chromium with a profile of its own; its
# DevTools address (http://127.0.0.1:PORT) added to pool once it listens.
start_chromium() {
  local profile=$work/profile-$1 sandbox=() i
  [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
  setsid "$LANTERNIX_BROWSER" --headless --remote-debugging-port=0 --user-data-dir="$profile" --hide-scrollbars \
    --disable-background-networking --disable-component-update --disable-sync --no-first-run --disable-quic \
    --no-default-browser-check "${sandbox[@]}" about:blank >"$work/chromium-$1.log" 2>&1 &
  started+=($!)
  for i in $(seq 200); do
    [ -s "$profile/DevToolsActivePort" ] && { pool+=("http://127.0.0.1:$(head -1 "$profile/DevToolsActivePort")"); return; }
    sleep 0.05
  done
  echo "batch_pool: Chromium $1 did not start" >&2; cat "$work/chromium-$1.log" >&2; exit 1
}

# start_browserless: the server on a free port, on Debian's Chromium;
# its address, token included, in $work/browserless.url.
start_browserless() {
  command -v node >/dev/null && command -v npm >/dev/null ||
    { echo "batch_pool: node and npm are missing: scripts/install-deps --bench" >&2; exit 1; }
  if [ ! -d "$here/browserless/node_modules" ]; then
    (cd "$here/browserless" && npm install --no-package-lock --no-audit --no-fund >/dev/null 2>&1)
  fi
  # Where Playwright would keep its own Chromium, which browserless looks for.
  local revision
  revision=$(cd "$here/browserless" && node -e \
    "console.log(require('playwright-core').chromium.executablePath().split('/').slice(-3, -2)[0])")
  mkdir -p "$work/browsers/$revision/chrome-linux64"
  ln -s "$(command -v "$LANTERNIX_BROWSER")" "$work/browsers/$revision/chrome-linux64/chrome"
  local port token
  port=$(free_port)
  token=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  (cd "$here/browserless" && PLAYWRIGHT_BROWSERS_PATH=$work/browsers HOST=127.0.0.1 PORT=$port TOKEN=$token \
    CONCURRENT=2 DEBUG=-* exec setsid node serve.mjs) >"$work/browserless.log" 2>&1 &
  started+=($!)
  wait_for_port "$port" || { echo "batch_pool: browserless did not start" >&2; tail -20 "$work/browserless.log" >&2; exit 1; }
  echo "ws://127.0.0.1:$port/chromium?token=$token" > "$work/browserless.url"
}

# The pages come from a server on 127.0.0.1, as a pool's browsers reach
# pages; browserless also ends any session that opens a file:// address.
write_batch_pages "$pages"
http_port=$(free_port)
(cd "$work" && exec setsid python3 -m http.server "$http_port" --bind 127.0.0.1) >"$work/http.log" 2>&1 &
started+=($!)
wait_for_port "$http_port" || { echo "batch_pool: the page server did not start" >&2; exit 1; }
sed -i "s#^file://$work/#http://127.0.0.1:$http_port/#" "$work/list.txt"
pool=()
for n in 1 2 3 4; do start_chromium "$n"; done

measure_batch() {
  rm -rf "$work/out"; mkdir "$work/out"
  measure "$@"
  local written
  written=$(find "$work/out" -name '*.png' | wc -l)
  [ "$written" -eq "$pages" ] || { echo "batch_pool: $written of $pages pictures: ${*:2}" >&2; exit 1; }
}

declare -A command
base="$cli batch --list $work/list.txt --out-dir $work/out"
command[own_j2]="$base -j 2"
command[own_j2_isolate]="$base -j 2 --isolate"
command[pool_1]="$base --browser-url ${pool[0]}"
command[pool_1x2slots]="$base --browser-url ${pool[0]} --slots 2"
command[pool_2]="$base --browser-url ${pool[0]} --browser-url ${pool[1]}"
command[pool_4]="$base --browser-url ${pool[0]} --browser-url ${pool[1]} --browser-url ${pool[2]} --browser-url ${pool[3]}"
order="own_j2 own_j2_isolate pool_1 pool_1x2slots pool_2 pool_4"
if [ "$browserless" = 1 ]; then
  start_browserless
  command[browserless_2]="$base --browser-url $(cat "$work/browserless.url") --slots 2"
  order="$order browserless_2"
fi
for run in $(seq "$runs"); do
  for name in $order; do
    # shellcheck disable=SC2086 # the command is split into its words on purpose
    measure_batch "$work/$name.times" ${command[$name]}
  done
done

best() { sort -n "$work/$1.times" | head -1 | cut -d' ' -f1; }
echo "$pages pages, 2000 to 8000 pixels high, best of $runs runs; cores: $(nproc)"
printf '%-16s %8s %12s %12s\n' setup wall_s pages_per_s vs_own_j2
for name in $order; do
  awk -v n="$name" -v t="$(best "$name")" -v r="$(best own_j2)" -v c="$pages" \
    'BEGIN { printf "%-16s %8.2f %12.2f %12.2f\n", n, t, c / t, r / t }'
done
