#!/usr/bin/env bash
# Pictures of the copy windows, on a display of their own:
#   copy-box.png            the program copy at a start from the system drive, mid-copy, over the
#                           masked (empty) main window of the real program
#   copy-box-failed.png     its message when a program file is held open by another program
#   copy-box-link.png       its message when the program's skin folder is a folder link
#   copy-box-kept.png       its message when the copy is stopped by hand and the new Vardelo.exe,
#                           held open by another program, keeps the earlier copy's from coming back
#   copy-box-kept-failed.png  the same after a copy that failed (the earlier image held open)
#   copy-iso.png            the image copy held at 37.52% (tools/copy_sample)
#   copy-iso-quit.png       its question after the close button
#   copy-iso-failed.png     its message after a failed copy
# Default folder: build. The program runs from a scratch folder on C: with a 1.5 GiB image in its
# "gho-relm" and copies itself to D:\Ko_Relm, the prefix's scratch drive; both are removed at the
# end.
set -euo pipefail
source "$(dirname "$0")/env.sh"

source "$VARDELO_ROOT/scripts/shots.sh"

prog="$WINEPREFIX/drive_c/vardelo-copy-shot"
copy="$WINEPREFIX/drive_d/Ko_Relm"
skin_elsewhere="$WINEPREFIX/drive_c/vardelo-copy-shot-skin"
cleanup() {
  rm -rf "$prog" "$copy" "$skin_elsewhere"
  vardelo_wine_down
}
trap cleanup EXIT
rm -rf "$prog" "$copy" "$skin_elsewhere"
mkdir -p "$copy"  # an earlier copy: D: is the drive chosen
cp -r "$VARDELO_BUILD/dist/." "$prog"
rm -f "$prog/config.ini"  # no services
mkdir -p "$prog/gho-relm"
head -c $((1536 << 20)) /dev/urandom >"$prog/gho-relm/win10_x64.gho"

# The copy, mid-way.
(cd "$prog" && VARDELO_UI_PROBE=1 wine Vardelo.exe) &
program=$!
for _ in $(seq 600); do
  value=$(state | grep "^pgsCopy	" | cut -f8 || true)
  [ -n "$value" ] && [ "$value" -gt 120000 ] && break
  sleep 0.05
done
shot copy-box.png
# The copy restarts from D:\Ko_Relm with the notice, which is closed.
wait_window Vardelo btnIKnow
wine "$driver" click XMLWnd Vardelo closebtn >/dev/null
wait "$program" || true
sleep 1

# The copy box's message (saved as $1), then the quit question; the program ends.
message_shot() {
  wait_for reText
  shot "$1"
  click btn1
  wait_for btn2
  click btn1
  wait "$program" || true
}

# A copy that fails from an empty D:\Ko_Relm: its message (saved as $1), then the quit question.
failed_copy_shot() {
  rm -rf "$copy" && mkdir -p "$copy"
  (cd "$prog" && VARDELO_UI_PROBE=1 wine Vardelo.exe) &
  program=$!
  message_shot "$1"
}

# A program file held open by another program: the copy names it.
wine "$VARDELO_BUILD/bin/copy_sample.exe" hold 'C:\vardelo-copy-shot\gho-relm\win10_x64.gho' 60 &
holder=$!
sleep 1
failed_copy_shot copy-box-failed.png
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

# The skin folder lies elsewhere behind a folder link: a copy would lack it, so the copy names it.
mv "$prog/skin" "$skin_elsewhere"
ln -s "$skin_elsewhere" "$prog/skin"
failed_copy_shot copy-box-link.png
rm "$prog/skin"
mv "$skin_elsewhere" "$prog/skin"

# An earlier copy on D: whose files cannot all come back: the new Vardelo.exe is held open by
# another program once it is in place (and, for $2 = failed, the earlier image too, so that the
# copy fails at its end). The put-back tries for its while, then the message (saved as $1) names
# the folder that keeps the earlier files; then the quit question.
kept_copy_shot() {
  rm -rf "$copy" && mkdir -p "$copy/gho-relm"
  echo "the earlier program" >"$copy/Vardelo.exe"
  echo "the earlier image" >"$copy/gho-relm/win10_x64.gho"
  local size holders=()
  size=$(stat -c %s "$prog/Vardelo.exe")
  (cd "$prog" && VARDELO_UI_PROBE=1 wine Vardelo.exe) &
  program=$!
  for _ in $(seq 600); do
    [ "$(stat -c %s "$copy/Vardelo.exe" 2>/dev/null)" = "$size" ] && break
    sleep 0.05
  done
  wine "$VARDELO_BUILD/bin/copy_sample.exe" hold 'D:\Ko_Relm\Vardelo.exe' 120 &
  holders+=($!)
  if [ "$2" = failed ]; then
    wine "$VARDELO_BUILD/bin/copy_sample.exe" hold 'D:\Ko_Relm\gho-relm\win10_x64.gho' 120 &
    holders+=($!)
  fi
  sleep 1
  [ "$2" = failed ] || click closebtn
  message_shot "$1"
  kill "${holders[@]}" 2>/dev/null || true
  wait "${holders[@]}" 2>/dev/null || true
}
kept_copy_shot copy-box-kept.png stopped
kept_copy_shot copy-box-kept-failed.png failed

# The image copy: held, its question, and a failure.
VARDELO_UI_PROBE=1 wine "$VARDELO_BUILD/bin/copy_sample.exe" iso &
sample=$!
wait_for labCopyPer
for _ in $(seq 50); do state | grep -q "^labCopyPer	37.52%" && break; sleep 0.1; done
shot copy-iso.png
click closebtn
wait_for tab 1
shot copy-iso-quit.png
click btnOk
wait "$sample" || true

VARDELO_UI_PROBE=1 wine "$VARDELO_BUILD/bin/copy_sample.exe" isofail &
sample=$!
wait_for reText
shot copy-iso-failed.png
click btn1
wait "$sample" || true
