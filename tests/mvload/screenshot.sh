#!/usr/bin/env bash
# Retakes docs/images/mvload.png: the window under Xvfb during a burn into vboard.
#   tests/mvload/screenshot.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
tmp=$(mktemp -d)
trap 'kill "$vb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
srec_cat -generate 0xB600 0xB800 -repeat-string "Morvane " -o "$tmp/demo.s19" -Motorola
"$build/tools/vboard/vboard" --bootstrap --eeprom-ms 2 >"$tmp/dev" 2>/dev/null &
vb=$!
for _ in $(seq 50); do [ -s "$tmp/dev" ] && break; sleep 0.1; done
xvfb-run -a -s "-screen 0 640x480x24" env QT_QPA_PLATFORM=xcb \
  "$build/tests/mvload/mvload_screenshot" "$(head -1 "$tmp/dev")" "$tmp/demo.s19" "$root/docs/images/mvload.png"
echo "wrote $root/docs/images/mvload.png"
