# What the side-by-side benchmarks share: the pages they write and the way
# they time a command. Sourced, not run; the script sets $work (its
# scratch folder) first.

# write_page FILE HEIGHT: sections of 1000 pixels (the last one shorter)
# with headings, Latin and CJK text, a table, linear, radial and conic
# gradients and an SVG drawing, like a long article: plain coloured blocks
# cost a browser little to paint and would flatter whoever paints least.
write_page() {
  local file=$1 height=$2 left=$2 n=0
  {
    echo '<!DOCTYPE html><html><head><meta charset="utf-8"><style>'
    echo 'html,body{margin:0;font:15px/1.45 sans-serif;color:#222}'
    echo 'section{overflow:hidden;position:relative;padding:0 40px;box-sizing:border-box}'
    echo 'h2{margin:0;padding:24px 0 8px;font-size:28px} p{margin:0 0 12px;max-width:640px}'
    echo 'table{border-collapse:collapse;margin:8px 0} td{border:1px solid #889;padding:3px 10px}'
    echo '.pic{position:absolute;right:40px;top:70px;width:260px;height:320px;border-radius:6px}'
    echo '</style></head><body>'
    while [ "$left" -gt 0 ]; do
      local h=$(( left < 1000 ? left : 1000 )) hue=$(( (n * 47) % 360 ))
      echo "<section style=\"height:${h}px;background:linear-gradient(160deg,hsl($hue,60%,96%),hsl($(( (hue + 70) % 360 )),55%,84%))\">"
      echo "<div class=\"pic\" style=\"background:radial-gradient(circle at 30% 35%,hsl($(( (hue + 180) % 360 )),80%,70%),transparent 60%),linear-gradient(200deg,hsl($hue,50%,40%),hsl($(( (hue + 120) % 360 )),60%,25%))\"></div>"
      echo "<div class=\"pic\" style=\"top:420px;height:200px;background:conic-gradient(from ${hue}deg,hsl($hue,70%,60%),hsl($(( (hue + 120) % 360 )),70%,60%),hsl($(( (hue + 240) % 360 )),70%,60%),hsl($hue,70%,60%))\"></div>"
      echo "<svg class=\"pic\" style=\"top:650px;height:220px\" viewBox=\"0 0 260 220\"><circle cx=\"70\" cy=\"80\" r=\"55\" fill=\"hsl($hue,65%,55%)\" opacity=\".8\"/><path d=\"M20 200 C80 120 160 240 240 140\" stroke=\"#335\" stroke-width=\"5\" fill=\"none\"/><text x=\"130\" y=\"60\" font-size=\"22\">SVG $n</text></svg>"
      echo "<h2>Section $n of a page $height pixels high</h2>"
      for p in 1 2 3 4; do
        echo "<p>Paragraph $p. The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. Sphinx of black quartz, judge my vow. How vexingly quick daft zebras jump. $n.$p — numbers 0123456789, accents éàü, and <b>bold</b> and <i>italic</i> words.</p>"
      done
      echo "<p lang=\"zh\">第 $n 节。敏捷的棕色狐狸跳过了懒狗；网页截图需要把整个页面画成一张图片。中文、日本語のかな、한국어 글자도 함께 표시됩니다。</p>"
      echo '<table>'
      for r in 1 2 3 4 5 6; do echo "<tr><td>row $r</td><td>$(( n * r * 37 % 1000 ))</td><td>$(( n + r )) units</td><td style=\"background:hsl($(( (hue + r * 20) % 360 )),70%,75%)\">colour</td></tr>"; done
      echo '</table></section>'
      left=$(( left - h )); n=$(( n + 1 ))
    done
    echo '</body></html>'
  } > "$file"
}

# write_batch_pages COUNT: COUNT pages in $work, 2,000 to 8,000 pixels high,
# evenly spread, and their addresses in $work/list.txt.
write_batch_pages() {
  local pages=$1 i height
  for i in $(seq "$pages"); do
    height=$(( 2000 + (i - 1) * 6000 / (pages > 1 ? pages - 1 : 1) ))
    write_page "$work/page-$i.html" "$height"
    echo "file://$work/page-$i.html"
  done > "$work/list.txt"
}

# measure LIST COMMAND...: runs once, appends "seconds kilobytes" to LIST:
# the wall time and the peak resident memory of the tool's own process
# (lanternix-cli, or node for Playwright; the browser's processes are the
# same for both and not counted), read from /proc while it runs.
exec {tick}<> <(:)
measure() {
  local list=$1; shift
  local start=$EPOCHREALTIME hwm=0 key value rest status=0
  "$@" >/dev/null 2>"$work/last.err" &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    while read -r key value rest; do
      [ "$key" = VmHWM: ] && hwm=$value
    done 2>/dev/null < "/proc/$pid/status" || true
    read -rt 0.02 -u "$tick" || true
  done
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "$(basename "$0"): failed: $*" >&2; cat "$work/last.err" >&2; exit 1; }
  awk -v a="$start" -v b="$EPOCHREALTIME" -v m="$hwm" 'BEGIN { printf "%.2f %d\n", b - a, m }' >> "$list"
}

# free_port: a TCP port on 127.0.0.1 that nothing listens on now.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# wait_for_port PORT: until something listens there (30 s at most).
wait_for_port() {
  for _ in $(seq 300); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# serve DIR: a static HTTP server for DIR on 127.0.0.1, in a process group
# of its own; its port in $served_port, its group id in $served_pid (end it
# with kill -- -$served_pid).
serve() {
  served_port=$(free_port)
  (cd "$1" && exec setsid python3 -m http.server "$served_port" --bind 127.0.0.1) >"$work/http.log" 2>&1 &
  served_pid=$!
  wait_for_port "$served_port" || { echo "$(basename "$0"): the page server did not start" >&2; exit 1; }
}
