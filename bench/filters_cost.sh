#!/bin/bash
# What --reject-consent and --block-ads cost a capture: each page captured
# with the option and without it, in turn, RUNS times (default 5), the
# median wall times and their ratio printed. The pages are those of
# tests/fixtures/filters (a consent banner, ads) and a page with neither,
# served over HTTP from the loopback range; give more addresses as
# arguments (a real page served the same way) to measure them with both
# options together.
#
#   bench/filters_cost.sh [URL...]      RUNS=9 bench/filters_cost.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${LANTERNIX_CLI:-$here/build/bin/lanternix-cli}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
. "$here/bench/common.sh"

mkdir -p "$work/site/ads/banners" "$work/a" "$work/b"
cp "$here"/tests/fixtures/filters/*.html "$work/site/"
echo "<svg xmlns='http://www.w3.org/2000/svg' width='728' height='90'><rect width='100%' height='100%' fill='orange'/></svg>" \
    > "$work/site/ads/banners/leaderboard.svg"
echo "<!DOCTYPE html><body style='margin:0'><div style='height:900px;background:#00c'></div>" > "$work/site/plain.html"
port=$(( 20000 + RANDOM % 20000 ))
# EasyList turns its generic hiding off on 127.0.0.1: the ads page comes
# from 127.0.0.2.
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
python3 -m http.server "$port" --bind 127.0.0.2 --directory "$work/site" >/dev/null 2>&1 &
sleep 1

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

compare() { # NAME URL OPTIONS...
  local name=$1 url=$2; shift 2
  : > "$work/with" ; : > "$work/without"
  measure /dev/null "$cli" capture "$url" --workdir "$work/a" "$@" # warm-up
  for _ in $(seq "$runs"); do
    measure "$work/with" "$cli" capture "$url" --workdir "$work/a" "$@"
    measure "$work/without" "$cli" capture "$url" --workdir "$work/b"
  done
  local a b
  a=$(cut -d' ' -f1 "$work/with" | median)
  b=$(cut -d' ' -f1 "$work/without" | median)
  awk -v n="$name" -v a="$a" -v b="$b" -v o="$*" \
      'BEGIN { printf "%-34s %-34s with %6.2f s  without %6.2f s  ratio %.2f\n", n, o, a, b, a / b }'
}

echo "$runs runs each, median wall seconds of the whole capture (lanternix-cli and its browser)"
compare "consent banner (OneTrust's DOM)" "http://127.0.0.1:$port/consent.html" --reject-consent
compare "no consent banner" "http://127.0.0.1:$port/plain.html" --reject-consent
compare "ads (EasyList)" "http://127.0.0.2:$port/ads.html" --block-ads
compare "no ads" "http://127.0.0.2:$port/plain.html" --block-ads
for url in "$@"; do compare "$url" "$url" --reject-consent --block-ads; done
