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

source "$VARDELO_ROOT/scripts/shots.sh"
sample="$VARDELO_BUILD/bin/download_box_sample.exe"

for variant in running mixed finished; do
  VARDELO_UI_PROBE=1 wine "$sample" "$variant" & pid=$!
  wait_for listDownload
  [ "$variant" = finished ] && wait_for btnCancelDownload 完成 3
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
