#!/usr/bin/env bash
# Pictures of the image download box over the main window's skin (tools/download_box_sample, a
# stand-in worker writes the rows):
#   download-running.png    two images downloading
#   download-mixed.png      one image done, one whose copy stayed bad ("校验失败")
#   download-finished.png   both done: the button reads "完成"
#   download-quit.png       the question after the close button while images download
# Default folder: build.
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=${1:-$VARDELO_BUILD}
mkdir -p "$out"
unset DISPLAY
vardelo_ready
driver="$VARDELO_BUILD/bin/uidriver.exe"
sample="$VARDELO_BUILD/bin/download_box_sample.exe"
box="Vardelo弹窗"
state() { wine "$driver" state XMLWnd "$box" 2>/dev/null || true; }
wait_for() {  # <control> [text]: until the box shows the control (with that text)
  for _ in $(seq 300); do
    if state | grep -q "^$1	.*${2:-}"; then return 0; fi
    sleep 0.1
  done
  echo "no $1 ${2:-} in the box" >&2
  return 1
}
shot() { sleep 0.4; bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out/$1"; }
click() { wine "$driver" click XMLWnd "$box" "$1" >/dev/null; }
trap vardelo_wine_down EXIT

for variant in running mixed finished; do
  VARDELO_UI_PROBE=1 wine "$sample" "$variant" & pid=$!
  wait_for listDownload
  [ "$variant" = finished ] && wait_for btnCancelDownload 完成
  shot "download-$variant.png"
  if [ "$variant" = running ]; then
    click closebtn
    wait_for reText
    shot download-quit.png
    click btn1
  else
    click btnCancelDownload
    [ "$variant" = mixed ] && { wait_for reText; click btn1; }
  fi
  wait "$pid" || true
done
