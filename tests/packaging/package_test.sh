#!/usr/bin/env bash
# Builds the Debian package with CPack, checks it with lintian and its
# control fields, unpacks it into a temporary folder and runs what it holds:
# lanternix-cli captures a local page, and the window starts under the
# offscreen platform.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/lanternix_*.deb)

# No maintainer scripts; Depends from the shared libraries plus the browser
# and the fonts.
depends=$(dpkg-deb -f "$deb" Depends)
for wanted in chromium fonts-noto-cjk libqt6widgets6 libpng16-16 libjpeg62-turbo libc6; do
  grep -qE "(^|, )$wanted( |,|$)" <<<"$depends" || { echo "FAIL: Depends lacks $wanted: $depends"; exit 1; }
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE 'preinst|postinst|prerm|postrm' &&
  { echo "FAIL: the package carries maintainer scripts"; exit 1; }

if lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1; then :; fi
if grep -q '^E:' "$work/lintian.txt"; then
  cat "$work/lintian.txt"
  echo "FAIL: lintian reports errors"
  exit 1
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin"

# The command line captures a local page.
cat >"$work/page.html" <<'HTML'
<!DOCTYPE html><html><body style="margin:0;background:#2050c0">
<div style="height:1500px;background:#f0a030">Lanternix</div></body></html>
HTML
LANTERNIX_HOME="$work/home" LANG=C.UTF-8 timeout 240 "$bin/lanternix-cli" capture "$work/page.html" -w 800 \
  -o "$work/page.png" --lang en >"$work/capture.txt"
[ "$(identify -format '%w' "$work/page.png")" = 780 ] || { echo "FAIL: the captured picture is not 780 wide"; exit 1; }
[ -s "$work/home/wb.bmp" ] || { echo "FAIL: no wb.bmp in the working folder"; exit 1; }

# The window starts from the unpacked copy and is still running after a few
# seconds (it would have ended with a message if it could not start).
set +e
QT_QPA_PLATFORM=offscreen LANTERNIX_HOME="$work/home" LANTERNIX_DATA= timeout 8 "$bin/lanternix" --lang en \
  >"$work/window.txt" 2>&1
status=$?
set -e
[ $status -eq 124 ] || { cat "$work/window.txt"; echo "FAIL: the window ended with status $status"; exit 1; }
echo "debian package: as expected"
