#!/usr/bin/env bash
# Pictures of the main window's reinstall module, tutorial and refusals, from the real
# Vardelo.exe against the local test server, plus the states only a fake reaches, saved by the
# in-process tests. Files in <folder> (default: build/screenshots):
#   check-running.png       step 0 while the catalogue request is held at the server
#   check-online.png        step 0 after the check, with a network
#   check-drives-open.png   the install drive list opened
#   check-backup-all.png    every backup option selected
#   step1.png               the indicator at step 1 (the choice page follows with its own change)
#   tutorial.png            the tutorial module (blank under Wine: it has no Gecko)
#   check-offline.png       step 0 after the check, without a network
#   refuse-next.png         "btnCheckNext" without a network
#   refuse-usb.png          the USB tool without the WinPE record
#   refuse-tutorial.png     the tutorial without a network
#   one-disk.png, backup-shortage.png, check-backup-all-cut-path.png, step2.png, check-worker.png,
#   reselect-download-finished.png (the re-select box open as the download ends),
#   reselect-another-image-picked.png (after it, another image picked: "立即重装", no count),
#   install-target-not-usable.png (the install target's letter no longer names a local partition)
#                           from the in-process tests
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=$(realpath -m "${1:-$VARDELO_BUILD/screenshots}")
mkdir -p "$out"
unset DISPLAY  # a display of its own, so that nothing else is in the picture
vardelo_ready
driver="$VARDELO_BUILD/bin/uidriver.exe"
run="$VARDELO_BUILD/screenshot-run"
vardelo_test_server "$run"
host=$VARDELO_SERVER_HOST
wait_for() { vardelo_wait_for_state "$@"; }
shot() { sleep 0.5; bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out/$1.png" >/dev/null; echo "$out/$1.png"; }
click() { wine "$driver" click XMLWnd "$1" "$2" >/dev/null; }

# A copy of the program whose catalogue service is at $2 (channel $3), started past its notice.
start() {  # <folder> <catalogue host> <channel>
  rm -rf "$1"
  cp -r "$VARDELO_BUILD/dist" "$1"
  printf '[config]\r\nchannel=%s\r\n[service]\r\nstats_host=%s\r\ncatalog_host=%s\r\ntutorial_page=http://%s/tutorial/\r\n' \
    "$3" "$host" "$2" "$host" >"$1/config.ini"
  (cd "$1" && VARDELO_UI_PROBE=1 exec wine Vardelo.exe) &
  VARDELO_PROGRAM=$!
  wait_for Vardelo "^btnIKnow	ButtonUI	我知道了	1	1"
  click Vardelo btnIKnow
  wait_for Vardelo "^tabUI	"
}
quit() {
  click Vardelo closebtn
  wait_for "Vardelo弹窗" "^btn1	"
  click "Vardelo弹窗" btn1
  wait "$VARDELO_PROGRAM" || true
  VARDELO_PROGRAM=""
}
answer() {  # <picture>: the open box, photographed and closed
  wait_for "Vardelo弹窗" "^btn1	"
  shot "$1"
  click "Vardelo弹窗" btn1
  sleep 0.5
}

# Online: the check held at the catalogue request, then done.
curl -s -X POST "http://$host/__test/catalogue?channel=SHOT&kind=normal&delay=6000" >/dev/null
start "$run-online" "$host" SHOT
wait_for Vardelo "^labCheckNet	LabelUI	网络已连接	1"
shot check-running
wait_for Vardelo "^btnCheckNext	ButtonUI	[^	]*	1	1"
shot check-online
click Vardelo cbInsDisk
sleep 1
shot check-drives-open
wine "$driver" post ComboWnd - 0x100 0x1B 0 >/dev/null  # Escape closes the list
click Vardelo optBkAll
shot check-backup-all
click Vardelo btnCheckNext
wait_for Vardelo "^tabRS	TabLayoutUI		1	1	0	[^	]*	1	"
shot step1
click Vardelo optTutorial
wait_for Vardelo "^tabUI	TabLayoutUI		1	1	0	[^	]*	2	"
shot tutorial
quit

# Offline: nothing listens where the catalogue should be.
start "$run-offline" "127.0.0.1:1" SHOTOFF
wait_for Vardelo "^btnCheckNext	ButtonUI	[^	]*	1	1"
shot check-offline
click Vardelo btnCheckNext
answer refuse-next
click Vardelo optUDiskTool
answer refuse-usb
click Vardelo optTutorial
answer refuse-tutorial
quit

# The states only a fake reaches, one test at a time on this display.
vardelo_test_pictures "$out" ui_tests.exe "$host" FrameTest.StartFromTheSystemDriveWithOneLocalDiskRefusesToRun \
  ReinstallTest.AShortageIsToldInTheSystemsBox ReinstallTest.ALongBackupPathIsCutToTheLabelWidth \
  ReinstallTest.TheIndicatorShowsEveryStepReachedInGreen ReinstallTest.ViewCallsFromAWorkerReachThePageInOrder
vardelo_test_pictures "$out" ui_pages_tests.exe "$host" DownloadPageTest.TheCountdownWaitsWhileTheReselectBoxIsOpen \
  DownloadPageTest.ATargetThatIsNoLongerALocalPartitionIsTold
