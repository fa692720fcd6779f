#!/usr/bin/env bash
# Pictures of the download boxes. Default folder: build.
# The image download box over the main window's skin (tools/download_box_sample, a stand-in
# worker writes the rows):
#   download-running.png    two images downloading
#   download-mixed.png      one image done, one whose copy stayed bad ("校验失败")
#   download-finished.png   both done: the button reads "完成"
#   download-quit.png       the question after the close button while images download
# The USB maker's download box with the WinPE component and two images, its worker over a
# scripted download engine (a case of tests/ui/download_box_test.cpp):
#   usb-download-running.png    every row downloading
#   usb-download-quit.png       the question while it downloads
#   usb-download-mixed.png      one image done, one whose copy stayed bad
#   usb-download-make-quit.png  the question once the make has started
# The image download box opened from the choice page of the real Vardelo.exe, downloading from
# the local test server:
#   iso-choice.png          the choice page before "btnDownloadIso"
#   iso-running.png         the chosen image downloading
#   iso-done.png            downloaded and checked: the button reads "完成"
#   iso-choice-after.png    the choice page after the box: the image shows as downloaded
set -euo pipefail
source "$(dirname "$0")/env.sh"

source "$VARDELO_ROOT/scripts/shots.sh"
sample="$VARDELO_BUILD/bin/download_box_sample.exe"
run="$VARDELO_BUILD/download-box-run"
vardelo_test_server "$run"
host=$VARDELO_SERVER_HOST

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

# The USB maker's box, photographed by its test.
vardelo_test_pictures "$out" download_box_tests.exe "$host" \
  DownloadBoxTest.TheUsbBoxShowsEachRowsDownloadAndAsksOtherwiseOnceTheMakeHasStarted

# The real program: a copy whose catalogue is the server's "local" one, paced so that the
# download lasts a while, past the notice and the check to the choice page.
main() { wine "$driver" click XMLWnd Vardelo "$1" >/dev/null; }
channel=SHOTISO
curl -s -X POST "http://$host/__test/catalogue?channel=$channel&kind=local&image=rate%3D150000" >/dev/null
rm -rf "$run-program"
cp -r "$VARDELO_BUILD/dist" "$run-program"
printf '[config]\r\nchannel=%s\r\n[service]\r\nstats_host=%s\r\ncatalog_host=%s\r\n' "$channel" "$host" "$host" \
  >"$run-program/config.ini"
(cd "$run-program" && VARDELO_UI_PROBE=1 exec wine Vardelo.exe) &
VARDELO_PROGRAM=$!
wait_window Vardelo btnIKnow 我知道了 3
main btnIKnow
wait_window Vardelo btnCheckNext 1 5
main btnCheckNext
wait_window Vardelo tabRS 1
shot iso-choice.png
main btnDownloadIso
vardelo_wait_for_state "$box" "^labTaskPercent	LabelUI	已下载：[1-9]"
shot iso-running.png
wait_for btnCancelDownload 完成 3
shot iso-done.png
click btnCancelDownload
sleep 1
shot iso-choice-after.png
main closebtn
wait_for btn1
click btn1
wait "$VARDELO_PROGRAM" || true
VARDELO_PROGRAM=""
