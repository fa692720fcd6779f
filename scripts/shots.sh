# Shared set-up of the scripts that photograph our windows, driven through uidriver; sourced by
# them after env.sh, with their arguments. The pictures go to the folder of the first argument
# (default: build). The windows get a display of their own, so that nothing else is in the
# pictures, and everything is made ready (stopped again at the end).
out=${1:-$VARDELO_BUILD}
mkdir -p "$out"
unset DISPLAY
vardelo_ready
driver="$VARDELO_BUILD/bin/uidriver.exe"
box="Vardelo弹窗"  # the title of every box

# <title> <control> [<value> [<column>]]: waits until the window of that title shows the control,
# with that value in that column of its state line (default 8, the value; 3 is the text).
wait_window() {
  local line
  for _ in $(seq 300); do
    line=$(vardelo_window_state "$1" | grep "^$2	" || true)
    if [ -n "$line" ] && { [ -z "${3:-}" ] || [ "$(cut -f"${4:-8}" <<<"$line")" = "$3" ]; }; then return 0; fi
    sleep 0.1
  done
  echo "no window $1 with $2 ${3:-}" >&2
  return 1
}
# The same for the box.
state() { vardelo_window_state "$box"; }
wait_for() { wait_window "$box" "$@"; }
click() { wine "$driver" click XMLWnd "$box" "$1" >/dev/null; }
post() { wine "$driver" post XMLWnd "$box" "$@" >/dev/null; }
shot() { sleep 0.4; bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out/$1"; }  # <file name>
