#!/usr/bin/env bash
# Starts Vardelo.exe from build/dist on its own display, saves a screenshot of the start-up
# notice and one of the quit question over the masked main window, then ends the program through
# its windows. Files: <folder>/startup-notice.png and <folder>/startup-question.png (default
# folder: build).
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=${1:-$VARDELO_BUILD}
unset DISPLAY  # a display of its own, so that nothing else is in the picture
vardelo_ready
driver="$VARDELO_BUILD/bin/uidriver.exe"
wait_for() {  # <title> <control>: until the window shows that control
  for _ in $(seq 150); do
    state=$(wine "$driver" state XMLWnd "$1" 2>/dev/null || true)
    grep -q "^$2	" <<<"$state" && return 0
    sleep 0.2
  done
  echo "no window $1 with $2" >&2
  return 1
}
cd "$VARDELO_BUILD/dist"
VARDELO_UI_PROBE=1 wine Vardelo.exe &
program=$!
wait_for Vardelo btnIKnow
sleep 1.5  # a count or two
bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out/startup-notice.png"
for _ in $(seq 100); do
  state=$(wine "$driver" state XMLWnd Vardelo 2>/dev/null || true)
  grep -q "^btnIKnow	我知道了	1	1" <<<"$state" && break
  sleep 0.2
done
wine "$driver" click XMLWnd Vardelo btnIKnow >/dev/null
wait_for Vardelo tabUI
wine "$driver" click XMLWnd Vardelo closebtn >/dev/null
wait_for "Vardelo弹窗" btn2
bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out/startup-question.png"
wine "$driver" click XMLWnd "Vardelo弹窗" btn1 >/dev/null
wait "$program" || true
