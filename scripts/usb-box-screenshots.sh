#!/usr/bin/env bash
# Pictures of the USB tool's format box and make box over the main window's skin, on a display of
# their own (tools/usb_box_sample: stand-in jobs, no disk touched; the workers' messages are posted
# to the boxes with uidriver):
#   format-warning.png       the warning before a stick is made
#   format-init.png          the initialise question          format-ntfs.png    the NTFS question
#   format-progress.png      the initialise job running       format-quit.png    its quit question
#   format-init-ok.png, format-init-failed.png, format-ntfs-ok.png, format-ntfs-failed.png
#                            the four result pages
#   make-step0.png ... make-step3.png   the make box as each step passes
#   make-failed-step.png     the partitioning failed (its cross)
#   make-quit.png            the quit question while making   make-copy.png   the image copy
#   make-copy-quit.png       the quit question while copying
#   make-done.png, make-failed.png, make-nostick.png   the outcomes
#   format-init-refused.png, make-refused.png   failures of jobs that could not tell the stick
#                            from another disk, with their reason
# and, from the USB page's tests in the real main window over a described machine:
#   usb-page-none.png        no stick           usb-page-one.png   one stick
#   usb-page-sizes.png       five sticks of 1023 B to 1 GiB and one of 0 bytes, the first chosen
#   usb-page-two-second.png  two sticks, the second chosen
#   usb-make-warning.png     the warning before a make, naming the stick
#   usb-page-download-pe.png the download box of a make whose WinPE component is missing
#   usb-page-install-busy.png  a stick action refused while an install is busy
# and from the real program over a described machine (two sticks):
#   usb-program-page.png     the USB page            usb-program-hotkeys.png   its hot-key box
# and (one stick) a make from the page:
#   usb-program-download.png the download box with its WinPE component part-way
#   usb-program-making.png   the make box past its first step
#   usb-program-made.png     "制作完成"
#   usb-program-pulled-out.png  the make box after the stick was pulled out during the download
#   usb-program-made-on-new-letter.png  "制作完成" of a make whose new partitions came up on F:
#   usb-program-page-new-letter.png     the page after it: the stick's row on F:, still chosen
# Default folder: build.
set -euo pipefail
source "$(dirname "$0")/env.sh"

source "$VARDELO_ROOT/scripts/shots.sh"
sample="$VARDELO_BUILD/bin/usb_box_sample.exe"
vardelo_test_server "$VARDELO_BUILD/usb-screenshot-run"
host=$VARDELO_SERVER_HOST

# WM_FORMAT_RESULT, the make steps, the make result, WM_CLOSE_NOASK
FORMAT_RESULT=0x0BD1 FORMATTED=0x0C99 PARTITIONED=0x0C9A PE_WRITTEN=0x0C9B RESULT=0x0C9C NOASK=0x0FB7

start() { VARDELO_UI_PROBE=1 wine "$sample" "$@" & pid=$!; }
finish() { post $NOASK 0 0 || true; wait "$pid" || true; }

start format warning; wait_for tab 0; shot format-warning.png; finish
start format ntfs; wait_for tab 0; shot format-ntfs.png; finish
start format init; wait_for tab 0; shot format-init.png
click btn1; wait_for tab 1; shot format-progress.png
click closebtn; wait_for tab 3; shot format-quit.png; finish
for outcome in "init ok 1 0" "init failed 0 1" "ntfs ok 1 0" "ntfs failed 0 2"; do
  set -- $outcome
  start format "$1"; wait_for tab 0; click btn1; wait_for tab 1
  post $FORMAT_RESULT "$3" "$4"; wait_for tab 2; shot "format-$1-$2.png"; finish
done
start format init-refused; wait_for tab 0; click btn1; wait_for tab 1
post $FORMAT_RESULT 0 1; wait_for tab 2; shot format-init-refused.png; finish

start make 0; wait_for tab 0; shot make-step0.png
post $FORMATTED 1 0; shot make-step1.png
post $PARTITIONED 1 0; shot make-step2.png
post $PE_WRITTEN 1 0; shot make-step3.png
click closebtn; wait_for tab 2; shot make-quit.png
click btnCencal; wait_for tab 0
post $RESULT 1 0; wait_for tab 1; shot make-done.png; finish
start make 1; wait_for tab 0; post $PARTITIONED 0 0; shot make-failed-step.png
post $RESULT 0 0; wait_for tab 1; shot make-failed.png; finish
start make nostick; wait_for tab 1; shot make-nostick.png; finish
start make refused; wait_for tab 0; post $PARTITIONED 0 0
post $RESULT 0 0; wait_for tab 1; shot make-refused.png; finish
start copy; wait_for tab 3
for _ in $(seq 50); do state | grep -q "^labCopyPer	37.52%" && break; sleep 0.1; done
shot make-copy.png
click closebtn; wait_for tab 2; shot make-copy-quit.png; finish

# The page, from its tests.
vardelo_test_pictures "$out" udisk_page_tests.exe "$host" UDiskPageTest.RowsShowTheSticksWithTheirSizes \
  UDiskPageTest.WithoutAStickTheStickButtonsAskForOneAndTheHotKeysStillOpen \
  UDiskPageTest.TheSelectionAndItsHighlightFollowTheClickedRow UDiskPageTest.RowsFollowPluggingAndUnplugging \
  UDiskPageTest.TheMakeWarningNamesTheStickAndADeclineStartsNothing \
  UDiskPageTest.AMissingWinPeComponentIsDownloadedInTheDownloadBoxBeforeTheMake \
  UDiskPageTest.StickActionsAreRefusedWhileAnInstallIsBusy
# The described program's run, with the stick letters linked as for the tests.
sticks=(C:/vardelo-sticks e f g)
bash "$VARDELO_ROOT/tests/support/link_letters.sh" setup "${sticks[@]}"
vardelo_test_pictures "$out" stick_program_tests.exe "$host" 'StickProgramRunTest.*:UsbMakeProgramTest.*'
bash "$VARDELO_ROOT/tests/support/link_letters.sh" cleanup "${sticks[@]}"
