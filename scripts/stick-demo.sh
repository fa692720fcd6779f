#!/usr/bin/env bash
# Makes, restores and converts a described stick the way the USB maker's
# workers will, in the test driver (build/bin/stick_driver.exe) with the
# stand-in tools, and shows the commands run and the stick's folders after
# each job. The stick is E:, linked to a scratch folder of the Wine prefix;
# nothing touches a disk. Usage: scripts/stick-demo.sh
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_ready
bin="$VARDELO_BUILD/bin"
demo="$WINEPREFIX/drive_c/vardelo-demo"
prog="$demo/prog"
rm -rf "$demo"
mkdir -p "$prog/tool" "$prog/simu" "$prog/PE" "$prog/path"
bash "$VARDELO_ROOT/tests/support/link_letters.sh" setup C:/vardelo-sticks e f g
trap 'bash "$VARDELO_ROOT/tests/support/link_letters.sh" cleanup C:/vardelo-sticks e f g; vardelo_wine_down' EXIT
cp "$bin/stick_driver.exe" "$prog/"
for t in Gdisk.exe fbinst.exe bootice.exe 7z.exe iso.dll; do cp "$bin/fake_stick.exe" "$prog/tool/$t"; done
cp "$bin/fake_bcdedit.exe" "$prog/tool/bcdedit.dll"
cp "$bin/fake_stick.exe" "$prog/simu/qemu.exe"
for t in format.exe convert.exe chkdsk.exe; do cp "$bin/fake_stick.exe" "$prog/path/$t"; done
# Archives in the stand-ins' own format: name, size, bytes.
archive() {
  local out=$1; shift
  printf 'VARDELO-FAKE-ARCHIVE\n' >"$out"
  while [ $# -gt 0 ]; do printf '%s\n%d\n%s\n' "$1" "${#2}" "$2" >>"$out"; shift 2; done
}
archive "$prog/tool/Udata.bak" 'boot\BCD' $'object {bootmgr} bootmgr\nobject {e2f00ef7-af5f-48d4-99a2-7b1c6f57e63d} osloader\n' \
  'efi\microsoft\boot\BCD' $'object {bootmgr} bootmgr\nobject {2b27e930-f7ab-11df-aeb8-c641fe7f0057} osloader\n'
archive "$prog/tool/Uiso.bak" 'bootmgr' 'boot manager' 'efi\boot\bootx64.efi' 'efi loader'
archive "$prog/PE/x64pe.iso" 'RORE\RORE64.WIM' 'the WinPE image'
cp "$VARDELO_ROOT/usbmaker/files/注意事项.txt" "$prog/tool/"
printf 'data archive' >"$prog/PE/data.Ty"

world='C:\vardelo-demo\world.txt'
write_world() {
  cat >"$demo/world.txt" <<WORLD
disk 0|sata|1|WDC|WD5000AAKX|WD-1|476940||C|
part 0|2048|476939|NTFS||1
disk 2|usb|3|Kingston|DataTraveler|AA2|7600|removable,|E|C:\\vardelo-sticks\\e
part 2|2048|7599|FAT32|KINGSTON|1
WORLD
}
run() {
  echo "== $1 E:"
  : >"$demo/fake_tool.log"
  (cd "$prog" && VARDELO_STICK_WORLD="$world" WINEPATH='C:\vardelo-demo\prog\path' \
     wine stick_driver.exe "$world" "$1" E --pe 'C:\vardelo-demo\prog\PE\x64pe.iso' | tr -d '\r')
  echo "-- the tools' runs (name, arguments, working folder):"
  cut -f1,4,5 "$demo/fake_tool.log" | sed 's/\\\\/\\/g'
  echo "-- the stick's folders (E: shown, parked partitions, the fbinst area):"
  (cd "$WINEPREFIX/drive_c/vardelo-sticks" && find . -path ./f -prune -o -path ./g -prune -o -print | sort)
  echo "-- the world:"
  grep -E '^(disk 2|part 2|fbinst 2)' "$demo/world.txt"
}
write_world
run make
run restore
rm -rf "$WINEPREFIX/drive_c/vardelo-sticks/e".*
write_world
run convert
