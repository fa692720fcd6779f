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

out=$(realpath -m "${1:-$VARDELO_BUILD}")
mkdir -p "$out"
unset DISPLAY
vardelo_ready
driver="$VARDELO_BUILD/bin/uidriver.exe"
sample="$VARDELO_BUILD/bin/download_box_sample.exe"
run="$VARDELO_BUILD/download-box-run"
box="Vardelo弹窗"
vardelo_test_server "$run"
host=$VARDELO_SERVER_HOST
wait_for() { vardelo_wait_for_state "$@"; }
shot() { sleep 0.4; bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out/$1" >/dev/null; echo "$out/$1"; }
click() { wine "$driver" click XMLWnd "$1" "$2" >/dev/null; }

for variant in running mixed finished; do
  VARDELO_UI_PROBE=1 wine "$sample" "$variant" & pid=$!
  wait_for "$box" "^listDownload	"
  [ "$variant" = finished ] && wait_for "$box" "^btnCancelDownload	ButtonUI	完成"
  shot "download-$variant.png"
  if [ "$variant" = running ]; then
    click "$box" closebtn
    wait_for "$box" "^reText	"
    shot download-quit.png
    click "$box" btn1
  else
    click "$box" btnCancelDownload
    [ "$variant" = mixed ] && { wait_for "$box" "^reText	"; click "$box" btn1; }
  fi
  wait "$pid" || true
done

# The USB maker's box, photographed by its test.
bmp="$VARDELO_BUILD/download-box-bmp"
rm -rf "$bmp"
mkdir -p "$bmp"
(cd "$VARDELO_BUILD/bin" && VARDELO_SCREENSHOT_DIR=$(winepath -w "$bmp") VARDELO_TEST_SERVER=$host \
  wine download_box_tests.exe \
  --gtest_filter=DownloadBoxTest.TheUsbBoxShowsEachRowsDownloadAndAsksOtherwiseOnceTheMakeHasStarted >/dev/null) ||
  echo "the USB box's test failed" >&2
for f in "$bmp"/*.bmp; do
  [ -e "$f" ] || continue
  convert "$f" "$out/$(basename "${f%.bmp}").png"
  echo "$out/$(basename "${f%.bmp}").png"
done

# The real program: a copy whose catalogue is the server's "local" one, paced so that the
# download lasts a while, past the notice and the check to the choice page.
channel=SHOTISO
curl -s -X POST "http://$host/__test/catalogue?channel=$channel&kind=local&image=rate%3D400000" >/dev/null
rm -rf "$run-program"
cp -r "$VARDELO_BUILD/dist" "$run-program"
printf '[config]\r\nchannel=%s\r\n[service]\r\nstats_host=%s\r\ncatalog_host=%s\r\n' "$channel" "$host" "$host" \
  >"$run-program/config.ini"
rm -rf "$run-program/gho-relm"
(cd "$run-program" && VARDELO_UI_PROBE=1 exec wine Vardelo.exe) &
VARDELO_PROGRAM=$!
wait_for Vardelo "^btnIKnow	ButtonUI	我知道了	1	1"
click Vardelo btnIKnow
wait_for Vardelo "^btnCheckNext	ButtonUI	[^	]*	1	1"
click Vardelo btnCheckNext
wait_for Vardelo "^tabRS	TabLayoutUI		1	1	0	[^	]*	1	"
shot iso-choice.png
click Vardelo btnDownloadIso
wait_for "$box" "^labTaskPercent	LabelUI	已下载：[1-9]"
shot iso-running.png
wait_for "$box" "^btnCancelDownload	ButtonUI	完成"
shot iso-done.png
click "$box" btnCancelDownload
sleep 1
shot iso-choice-after.png
click Vardelo closebtn
wait_for "$box" "^btn1	"
click "$box" btn1
wait "$VARDELO_PROGRAM" || true
VARDELO_PROGRAM=""
