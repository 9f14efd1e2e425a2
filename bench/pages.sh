# The pages of the side-by-side benchmarks, written by the scripts
# themselves. Sourced, not run.

# write_page FILE HEIGHT: sections of 1000 pixels (the last one shorter)
# with headings, text, a table and gradients, like a long article.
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
      echo "<h2>Section $n of a page $height pixels high</h2>"
      for p in 1 2 3 4; do
        echo "<p>Paragraph $p. The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. Sphinx of black quartz, judge my vow. How vexingly quick daft zebras jump. $n.$p — numbers 0123456789, accents éàü, and <b>bold</b> and <i>italic</i> words.</p>"
      done
      echo '<table>'
      for r in 1 2 3 4 5 6; do echo "<tr><td>row $r</td><td>$(( n * r * 37 % 1000 ))</td><td>$(( n + r )) units</td><td style=\"background:hsl($(( (hue + r * 20) % 360 )),70%,75%)\">colour</td></tr>"; done
      echo '</table></section>'
      left=$(( left - h )); n=$(( n + 1 ))
    done
    echo '</body></html>'
  } > "$file"
}
