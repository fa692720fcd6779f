#!/usr/bin/env bash
# Shows the sample skinned window with a box over its mask, saves a screenshot of the screen
# (default: build/ui-sample.png), then closes the box through the driver. With "worker" as the
# second argument the window shows no box and a worker thread refreshes its list; the picture is
# taken once the refreshed rows are there, and the window is closed through the driver.
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=${1:-$VARDELO_BUILD/ui-sample.png}
mode=${2:-box}
vardelo_ready
cd "$VARDELO_BUILD/bin"
if [ "$mode" = worker ]; then
  VARDELO_UI_PROBE=1 wine ui_sample.exe main worker &
  sample=$!
  for _ in $(seq 100); do
    wine uidriver.exe state XMLWnd Vardelo 2>/dev/null | grep -q "PE组件" && break
    sleep 0.2
  done
  bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out"
  wine uidriver.exe click XMLWnd Vardelo closebtn >/dev/null
  wait "$sample" || true
  exit 0
fi
VARDELO_UI_PROBE=1 wine ui_sample.exe &
sample=$!
for _ in $(seq 100); do
  wine uidriver.exe find XMLWnd "Vardelo弹窗" >/dev/null 2>&1 && break
  sleep 0.2
done
wine uidriver.exe state XMLWnd "Vardelo弹窗" >/dev/null  # answers once the box is painted and idle
bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out"
wine uidriver.exe click XMLWnd "Vardelo弹窗" btn1 >/dev/null
wait "$sample" || true
