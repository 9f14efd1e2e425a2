#!/usr/bin/env bash
# cmake --install into a temporary prefix: the file list is the expected
# one, the menu entry and the AppStream metadata pass their validators, the
# manual pages render, and the installed window finds its data from its own
# folder after the whole prefix has been moved.
set -euo pipefail
expected=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$BUILD_DIR" --prefix "$work/usr" >/dev/null
(cd "$work/usr" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/got.txt"
if ! diff -u <(grep -v '^#' "$expected" | sort) "$work/got.txt"; then
  echo "FAIL: the installed files differ from $expected (- expected, + installed)"
  exit 1
fi

desktop-file-validate "$work/usr/share/applications/lanternix.desktop"
grep -q '^MimeType=.*text/html;.*x-scheme-handler/http;x-scheme-handler/https;' \
  "$work/usr/share/applications/lanternix.desktop"
appstreamcli validate --no-net "$work"/usr/share/metainfo/*.metainfo.xml

for page in lanternix lanternix-cli; do
  text=$(MANWIDTH=80 man -l "$work/usr/share/man/man1/$page.1.gz" 2>&1)
  grep -q "^NAME" <<<"$text" || { echo "FAIL: man $page does not render"; exit 1; }
done

# Every icon is a PNG of the size its folder names.
for side in 16 24 32 48 64 128 256; do
  icon="$work/usr/share/icons/hicolor/${side}x${side}/apps/lanternix.png"
  size=$(identify -format '%wx%h' "$icon")
  [ "$size" = "${side}x${side}" ] || { echo "FAIL: $icon is $size"; exit 1; }
done
xmllint --noout "$work/usr/share/icons/hicolor/scalable/apps/lanternix.svg" 2>/dev/null ||
  grep -q '<svg' "$work/usr/share/icons/hicolor/scalable/apps/lanternix.svg"

# Bash completion offers the commands, a command's options and their values.
completion="$work/usr/share/bash-completion/completions/lanternix-cli"
got=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  for line in "lanternix-cli th" "lanternix-cli thumb --b" "lanternix-cli capture -w " "lanternix-cli export --lang "; do
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
    _lanternix_cli lanternix-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    echo "${COMPREPLY[*]}"
  done' _ "$completion")
[ "$got" = $'thumb\n--border\n1280 1024 800\nzh en' ] || { echo "FAIL: bash completion offers: $got"; exit 1; }

# No placeholder address is left in the programs or their data: the about
# panel's buttons open the installed help page.
if grep -rlF 'lanternix.example.org' "$work/usr/bin" "$work/usr/share/lanternix"; then
  echo "FAIL: a placeholder address is left in the files above"
  exit 1
fi

# A moved prefix: the window, started from the moved copy, opens its data
# (the English pictures under --lang en) from there.
mv "$work/usr" "$work/moved"
QT_QPA_PLATFORM=offscreen LANTERNIX_HOME="$work/home" LANTERNIX_DATA= \
  timeout 20 strace -f -qq -e trace=openat -o "$work/opened.txt" \
  "$work/moved/bin/lanternix" --lang en >/dev/null 2>&1 || true
for file in lanternix.sui en/banner.jpg en/1_2.jpg wait.avi; do
  grep -qF "\"$work/moved/share/lanternix/data/$file\"" "$work/opened.txt" ||
    { echo "FAIL: the moved window did not open data/$file"; exit 1; }
done
echo "install tree: as expected"
