#!/usr/bin/env bash
# Starts the built Vardelo as the demo (scripts/run.sh builds first): in a Wine prefix of its own
# with no drive that leads outside it, against the local test server, with the program's log on
# the terminal in UTF-8. Arguments go to Vardelo.exe.
#
# The demo's prefix is made once from the tests' prefix, in $VARDELO_DEMO_DIR/prefix (default
# build/demo/prefix), and kept for the next run:
#   C:  its drive_c: the system drive; the user folders are folders of the prefix holding a few
#       sample files, so that a backup has something to copy
#   D:  its drive_d: a data drive; the program lies in D:\Vardelo (laid out again from build/dist
#       at every start), its downloads beside it, the backup goes to D:\beifenshuju and the
#       WinPE side's Config.ini to D:\
# There is no Z: and no other drive: nothing the program does reaches the host's files.
set -euo pipefail
source "$(dirname "$0")/env.sh"

demo=$(realpath -m "${VARDELO_DEMO_DIR:-$VARDELO_BUILD/demo}")
prefix=$demo/prefix
recipe=1

# The tests' prefix, the template (made when missing; its user folders are its own, so are the
# copy's).
bash "$VARDELO_ROOT/scripts/wine-prefix.sh"
template=$WINEPREFIX
export WINEPREFIX=$prefix
# Wine adds no menu entries or file types to the host's desktop for what runs here.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

sample() {  # <file below C:\users\<user>> <text>
  mkdir -p "$(dirname "$users/$1")"
  printf '%s\r\n' "$2" | iconv -f UTF-8 -t CP936 >"$users/$1"
}

if [ ! -f "$prefix/.vardelo-demo-$recipe" ]; then
  echo "[demo] making the demo's Wine prefix in $prefix" >&2
  rm -rf "$prefix"
  # C: without what test runs left on the test sticks either.
  vardelo_prefix_copy "$template" "$prefix" 'drive_c/vardelo-sticks'
  mkdir -p "$prefix/drive_d"
  ln -s ../drive_d "$prefix/dosdevices/d:"
  for users in "$prefix"/drive_c/users/*; do
    [ "$(basename "$users")" = Public ] && continue
    sample "Desktop/工作计划.txt" "周一：整理照片；周三：备份文档。"
    sample "Desktop/购物清单.txt" "牛奶、面包、鸡蛋"
    sample "Documents/年度总结.txt" "今年完成了三个项目。"
    sample "Documents/家庭账本/一月.txt" "房租 3000 元；水电 200 元。"
    sample "Documents/Tencent Files/12345678/FileRecv/聊天记录.txt" "明天下午三点开会。"
    sample "Favorites/示例网站.url" $'[InternetShortcut]\r\nURL=http://www.example.com/'
  done
  touch "$prefix/.vardelo-demo-$recipe"
fi

# The program as it ships, on D:.
program=$prefix/drive_d/Vardelo
mkdir -p "$program"
cp -a "$VARDELO_BUILD/dist/." "$program/"

had_display=${DISPLAY:-}
vardelo_xvfb
server="$VARDELO_ROOT/tools/testserver/server.py"
rm -f "$demo/server.pid"
demo_down() {
  python3 "$server" --stop --pid-file "$demo/server.pid"
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${VARDELO_XVFB_PID:-}" ]; then kill "$VARDELO_XVFB_PID" 2>/dev/null || true; fi
}
trap demo_down EXIT
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
# The demo's catalogue: small images and a WinPE component served by the
# local server itself, paced so the download can be watched.
VARDELO_DEFAULT_CATALOGUE=${VARDELO_DEMO_CATALOGUE:-local} \
VARDELO_DEFAULT_FILE_OPTIONS=${VARDELO_DEMO_FILE_OPTIONS:-rate=1500000} \
python3 "$server" --daemon --port-file "$demo/server.port" --pid-file "$demo/server.pid"
demo_host="127.0.0.1:$(cat "$demo/server.port")"
python3 "$VARDELO_ROOT/tools/testserver/demo_config.py" "$program/config.ini" "$demo_host"
echo "Local services on $demo_host" >&2
if [ -z "$had_display" ] || [ "$had_display" != "$DISPLAY" ]; then
  echo "No display was given: Vardelo runs on Xvfb $DISPLAY." >&2
  echo "See it with: DISPLAY=$DISPLAY import -window root shot.png" >&2
fi
echo "Starting D:\\Vardelo\\Vardelo.exe in the Wine prefix $prefix (C: and D: are its drive_c and drive_d)" >&2
cd "$program"
# The program writes its log in the ANSI code page of a Chinese Windows (936).
set +e
wine 'D:\Vardelo\Vardelo.exe' "$@" | python3 "$VARDELO_ROOT/scripts/log-to-utf8.py"
rc=${PIPESTATUS[0]}
set -e
exit "$rc"
