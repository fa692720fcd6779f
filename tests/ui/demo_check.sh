#!/usr/bin/env bash
# The demo keeps to its own Wine prefix. Runs scripts/demo.sh (what the README's run command
# starts after its build) with a demo folder of its own, drives the program with uidriver.exe
# through a backup of every user folder and an install attempt, ends it through its windows, and
# checks:
#   - no drive of the demo's prefix leads outside that prefix (no Z:, nothing to "/" or the home),
#     and the user folders of the demo's and the tests' prefixes are folders, not links;
#   - the backup holds the prefix's sample files and nothing else, and the WinPE side's Config.ini
#     lies at the root of the program's drive inside the prefix;
#   - afterwards "/" and the host's home hold nothing new (no /Config.ini, /beifenshuju, /Ko_Relm);
#   - the program's log reached the terminal as UTF-8.
# The demo runs on an X display of the check's own.
#   demo_check.sh <build dir> <scratch folder>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "$1")
scratch=$(realpath -m "$2")
source "$root/scripts/env.sh"
export VARDELO_BUILD=$build
template=$WINEPREFIX
prefix=$scratch/prefix
log=$scratch/demo.log
driver='C:\vardelo-check\uidriver.exe'
demo_pid=""
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
finish() {
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    wait "$demo_pid" 2>/dev/null
  fi
  if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1; fi
  if [ -n "${VARDELO_XVFB_PID:-}" ]; then kill "$VARDELO_XVFB_PID" 2>/dev/null; fi
  rm -rf "$scratch"
}
unset VARDELO_XVFB_PID
trap finish EXIT
# An X display of its own, which the demo keeps: the windows of the demo's Wine server would take
# the X focus from those of the tests running beside it, and a press that loses the focus is
# cancelled.
vardelo_own_xvfb || exit 1

state() { WINEPREFIX=$prefix wine "$driver" state XMLWnd "$1" 2>/dev/null; }
click() { WINEPREFIX=$prefix wine "$driver" click XMLWnd "$1" "$2" >/dev/null 2>&1; }
wait_for() {  # <title> <line pattern> [seconds]
  local end=$((SECONDS + ${3:-60}))
  while [ $SECONDS -lt $end ]; do
    state "$1" | grep -q "$2" && return 0
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.3
  done
  echo "no window $1 with $2; the demo's output:" >&2
  cat "$log" >&2
  exit 1
}

# What "/" and the home hold before: the names at their top, and a time stamp for what changes
# below the home's own folders (the source tree, the build and the caches, the tests' prefix
# among them, are left out).
rm -rf "$scratch"
mkdir -p "$scratch"
stamp=$scratch/stamp
touch "$stamp"
sleep 1
top_names() { ls -A "$1" | sort; }
changed_in_home() {
  [ -n "${HOME:-}" ] && [ "$HOME" != / ] || return 0  # a home at "/" is the root's check
  find "$HOME" -mindepth 1 \( -path "$root" -o -path "$build" -o -path "$template" -o -name '.*' \) -prune \
    -o -newer "$stamp" -print 2>/dev/null
}
top_names / >"$scratch/root.before"
top_names "$HOME" >"$scratch/home.before"

VARDELO_DEMO_DIR=$scratch VARDELO_UI_PROBE=1 VARDELO_DEMO_FILE_OPTIONS=rate=8388608 \
  bash "$root/scripts/demo.sh" >"$log" 2>&1 </dev/null &
demo_pid=$!

# The prefix, once made and the demo's Wine server and local services are up: no Wine run here may
# start that prefix's server first (the demo's "wineserver -p" fails when one is up). Every drive
# leads into it, the user folders are folders.
for _ in $(seq 600); do
  [ -f "$prefix/.vardelo-demo-1" ] && grep -q '^Local services on ' "$log" && break
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.5
done
[ -f "$prefix/.vardelo-demo-1" ] || { cat "$log" >&2; echo "the demo made no prefix" >&2; exit 1; }
grep -q '^Local services on ' "$log" || { cat "$log" >&2; echo "the demo started no local services" >&2; exit 1; }
drives=0
for drive in "$prefix"/dosdevices/?:; do
  [ -e "$drive" ] || [ -L "$drive" ] || continue
  drives=$((drives + 1))
  target=$(realpath -m "$drive")
  case "$target/" in
    "$prefix"/*) ;;
    *) fail "the demo's drive $(basename "$drive") leads to $target, outside its prefix" ;;
  esac
done
[ "$drives" -eq 2 ] || fail "the demo's prefix has $drives drives, not C: and D:"
for users in "$prefix/drive_c/users" "$template/drive_c/users"; do
  links=$(find "$users" -mindepth 2 -maxdepth 2 -type l)
  [ -z "$links" ] || fail "user folders that are links: $links"
done
mkdir -p "$prefix/drive_c/vardelo-check"
cp "$build/bin/uidriver.exe" "$prefix/drive_c/vardelo-check/"

# Through the notice and the check, with every backup option; then the recommended image.
wait_for Vardelo "^btnIKnow	ButtonUI	我知道了	1	1" 180
click Vardelo btnIKnow
wait_for Vardelo "^btnCheckNext	ButtonUI	[^	]*	1	1"
click Vardelo optBkAll
wait_for Vardelo "^optBkAll	OptionUI	[^	]*	1	1	1	"
click Vardelo btnCheckNext
wait_for Vardelo "^tabRS	TabLayoutUI		1	1	0	[^	]*	1	"
wait_for Vardelo "^btnSelectOsNext	ButtonUI	[^	]*	1	1"
click Vardelo btnSelectOsNext
wait_for Vardelo "^labBkpPercent	LabelUI	备份成功！" 120
# The download ends, the countdown runs out and the install fails: the boot tools are not here.
wait_for "Vardelo弹窗" "重装失败" 180
click "Vardelo弹窗" btn1
sleep 0.5
click Vardelo closebtn
wait_for "Vardelo弹窗" "^btn1	"
click "Vardelo弹窗" btn1
for _ in $(seq 120); do
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$demo_pid" 2>/dev/null; then fail "the demo did not end with its program"; fi
wait "$demo_pid" 2>/dev/null
demo_pid=""

# What the program wrote lies in the prefix: the backup of the sample files, Config.ini on D:.
backup=$prefix/drive_d/beifenshuju
samples=$(find "$prefix/drive_c/users" -mindepth 2 -type f \( -path '*/Desktop/*' -o -path '*/Documents/*' \
  -o -path '*/Favorites/*' \) -printf '%f\n' | sort)
copied=$(find "$backup" -type f -printf '%f\n' 2>/dev/null | sort)
[ -n "$samples" ] || fail "the user folders hold no sample files"
[ "$copied" = "$samples" ] || fail "the backup holds [$copied], not the sample files [$samples]"
config=$prefix/drive_d/Config.ini
grep -aq '^BP=' "$config" 2>/dev/null || fail "no backup folder (BP) in D:\\Config.ini"
grep -aq '^K=' "$config" 2>/dev/null || fail "the install attempt wrote no key (K) into D:\\Config.ini"

# Nothing new in "/" nor the home.
top_names / | diff "$scratch/root.before" - >&2 || fail "the names at the top of / changed"
top_names "$HOME" | diff "$scratch/home.before" - >&2 || fail "the names at the top of the home changed"
for path in /Config.ini /beifenshuju /Ko_Relm /ghostPe.In "$HOME/Config.ini"; do
  if [ -e "$path" ] && [ -n "$(find "$path" -maxdepth 0 -newer "$stamp")" ]; then fail "$path was written"; fi
done
home_changes=$(changed_in_home)
[ -z "$home_changes" ] || fail "written in the home: $home_changes"

# The log on the terminal reads in UTF-8.
grep -q '获取镜像列表' "$log" || fail "the program's log is not in UTF-8 on the terminal"

if [ "$failures" -gt 0 ]; then
  echo "the demo's output:" >&2
  cat "$log" >&2
  exit 1
fi
echo "the demo kept to its prefix"
