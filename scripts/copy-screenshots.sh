#!/usr/bin/env bash
# Pictures of the copy windows, on a display of their own:
#   copy-box.png            the program copy at a start from the system drive, mid-copy, over the
#                           masked (empty) main window of the real program
#   copy-box-failed.png     its message when a program file is held open by another program
#   copy-iso.png            the image copy held at 37.52% (tools/copy_sample)
#   copy-iso-quit.png       its question after the close button
#   copy-iso-failed.png     its message after a failed copy
# Default folder: build. The program runs from a scratch folder on C: with a 1.5 GiB image in its
# "gho-relm" and copies itself to D:\Ko_Relm, the prefix's scratch drive; both are removed at the
# end.
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=${1:-$VARDELO_BUILD}
mkdir -p "$out"
unset DISPLAY
vardelo_ready
driver="$VARDELO_BUILD/bin/uidriver.exe"
state() { wine "$driver" state XMLWnd "$1" 2>/dev/null || true; }
wait_for() {  # <title> <control> [value]: until the top window of that title shows the control
  local line
  for _ in $(seq 300); do
    line=$(state "$1" | grep "^$2	" || true)
    if [ -n "$line" ] && { [ -z "${3:-}" ] || [ "$(cut -f8 <<<"$line")" = "$3" ]; }; then return 0; fi
    sleep 0.1
  done
  echo "no window $1 with $2 ${3:-}" >&2
  return 1
}
shot() { bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out/$1"; }

prog="$WINEPREFIX/drive_c/vardelo-copy-shot"
copy="$WINEPREFIX/drive_d/Ko_Relm"
cleanup() {
  rm -rf "$prog" "$copy"
  vardelo_wine_down
}
trap cleanup EXIT
rm -rf "$prog" "$copy"
mkdir -p "$copy"  # an earlier copy: D: is the drive chosen
cp -r "$VARDELO_BUILD/dist/." "$prog"
rm -f "$prog/config.ini"  # no services
mkdir -p "$prog/gho-relm"
head -c $((1536 << 20)) /dev/urandom >"$prog/gho-relm/win10_x64.gho"

# The copy, mid-way.
(cd "$prog" && VARDELO_UI_PROBE=1 wine Vardelo.exe) &
program=$!
for _ in $(seq 600); do
  value=$(state "Vardelo弹窗" | grep "^pgsCopy	" | cut -f8 || true)
  [ -n "$value" ] && [ "$value" -gt 120000 ] && break
  sleep 0.05
done
shot copy-box.png
# The copy restarts from D:\Ko_Relm with the notice, which is closed.
wait_for Vardelo btnIKnow
wine "$driver" click XMLWnd Vardelo closebtn >/dev/null
wait "$program" || true
sleep 1

# A program file held open by another program: the copy names it.
rm -rf "$copy" && mkdir -p "$copy"
wine "$VARDELO_BUILD/bin/copy_sample.exe" hold 'C:\vardelo-copy-shot\gho-relm\win10_x64.gho' 60 &
holder=$!
sleep 1
(cd "$prog" && VARDELO_UI_PROBE=1 wine Vardelo.exe) &
program=$!
wait_for "Vardelo弹窗" reText
sleep 0.3
shot copy-box-failed.png
wine "$driver" click XMLWnd "Vardelo弹窗" btn1 >/dev/null
wait_for "Vardelo弹窗" btn2
wine "$driver" click XMLWnd "Vardelo弹窗" btn1 >/dev/null
wait "$program" || true
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

# The image copy: held, its question, and a failure.
VARDELO_UI_PROBE=1 wine "$VARDELO_BUILD/bin/copy_sample.exe" iso &
sample=$!
wait_for "Vardelo弹窗" labCopyPer
for _ in $(seq 50); do state "Vardelo弹窗" | grep -q "^labCopyPer	37.52%" && break; sleep 0.1; done
shot copy-iso.png
wine "$driver" click XMLWnd "Vardelo弹窗" closebtn >/dev/null
wait_for "Vardelo弹窗" tab 1
sleep 0.3
shot copy-iso-quit.png
wine "$driver" click XMLWnd "Vardelo弹窗" btnOk >/dev/null
wait "$sample" || true

VARDELO_UI_PROBE=1 wine "$VARDELO_BUILD/bin/copy_sample.exe" isofail &
sample=$!
wait_for "Vardelo弹窗" reText
sleep 0.3
shot copy-iso-failed.png
wine "$driver" click XMLWnd "Vardelo弹窗" btn1 >/dev/null
wait "$sample" || true
