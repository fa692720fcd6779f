#!/usr/bin/env bash
# Shows the sample skinned window with a box over its mask, saves a screenshot of the screen
# (default: build/ui-sample.png), then closes the box through the driver.
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=${1:-$VARDELO_BUILD/ui-sample.png}
vardelo_ready
cd "$VARDELO_BUILD/bin"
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
