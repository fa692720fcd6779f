#!/usr/bin/env bash
# Makes the private 32-bit Wine prefix of the tests (the demo's is made from it), once:
# Chinese fonts and their substitutes, Wine's own fonts, no crash debugger,
# and a scratch fixed drive D: (a folder of the prefix). Never ~/.wine.
# Every run, also on a prefix made earlier: the user folders are folders of the prefix.
set -euo pipefail
source "$(dirname "$0")/env.sh"

# Wine links Desktop, Documents, Music and the other user folders into the host's home (or to the
# home itself): whatever a program reads or writes there would be the host's. Each becomes an
# empty folder of the prefix; only the link goes, never what it points to.
own_user_folders() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f -- "$link" && mkdir -p -- "$link"; fi
  done
}

recipe=5
stamp="$WINEPREFIX/.vardelo-prefix-$recipe"
if [ -f "$stamp" ]; then
  own_user_folders
  exit 0
fi

echo "[wine] creating $WINEPREFIX" >&2
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w

fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp -n /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
cp -n /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts/" 2>/dev/null || true

key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for face in 微软雅黑 'Microsoft YaHei' 宋体 SimSun 黑体 SimHei 新宋体 NSimSun; do
  wine reg add "$key" /v "$face" /t REG_SZ /d 'WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
done
# No window manager runs on Xvfb: Wine must not wait for one when windows change state.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
# A program that crashes ends at once with its exception code and what it printed: no debugger is
# started (Wine's default, winedbg, shows a crash window that nobody answers, and the test would
# wait for it until its time-out).
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
wine reg add "$key" /v Debugger /t REG_SZ /d '' /f </dev/null >/dev/null 2>&1
wine reg add "$key" /v Auto /t REG_SZ /d 1 /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
# D: is a second local disk of the prefix's own: a program started from the system drive copies
# itself to another local disk, which must never be Z: (the host's root). Wine lists the letter
# once its server has restarted, which happens before any test runs.
mkdir -p "$WINEPREFIX/drive_d"
ln -sfn ../drive_d "$WINEPREFIX/dosdevices/d:"
wineserver -w
own_user_folders
touch "$stamp"
