# Shared settings of the build and test scripts; sourced, not run.
VARDELO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Debian's own tools first: the test server needs the python3-cryptography
# that bootstrap installs, which another python3 on the PATH may lack.
export PATH="/usr/bin:/bin:$PATH"
export VARDELO_BUILD=${VARDELO_BUILD:-$VARDELO_ROOT/build}
export WINEPREFIX=${VARDELO_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vardelo/wine32}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export LANG=zh_CN.UTF-8
export LC_ALL=zh_CN.UTF-8
# Parallel jobs for the build and the tests (VARDELO_JOBS, default: all cores).
export VARDELO_JOBS=${VARDELO_JOBS:-$(nproc)}

# Installs and builds what is missing; sets VARDELO_DEPS.
vardelo_bootstrap() {
  VARDELO_DEPS=$(bash "$VARDELO_ROOT/scripts/bootstrap.sh" | tail -n 1)
  export VARDELO_DEPS
}

# Makes a file of random bytes of the given size in MiB, unless one of that
# size is already there (benchmarks reuse it between runs).
vardelo_random_file() {
  local path=$1 mib=$2
  if [ ! -f "$path" ] || [ "$(stat -c %s "$path")" != $((mib * 1048576)) ]; then
    head -c $((mib * 1048576)) /dev/urandom > "$path"
  fi
}

# Reads the options of a benchmark: vardelo_options <option>... -- "$@". Each <option> is a name
# or name:variable; "--name <value>" sets the variable (by default the name with dashes as
# underscores), which the script has set to its default before. Anything else ends the script.
vardelo_options() {
  local -A vars=()
  local spec
  while [ "$1" != -- ]; do
    spec=$1
    shift
    if [[ $spec == *:* ]]; then vars[${spec%%:*}]=${spec#*:}; else vars[$spec]=${spec//-/_}; fi
  done
  shift
  while [ $# -gt 0 ]; do
    if [[ $1 != --?* ]] || [ -z "${vars[${1#--}]:-}" ] || [ $# -lt 2 ]; then
      echo "unknown option or missing value: $1" >&2
      exit 2
    fi
    printf -v "${vars[${1#--}]}" '%s' "$2"
    shift 2
  done
}

vardelo_build() {
  if [ ! -f "$VARDELO_BUILD/CMakeCache.txt" ]; then
    cmake -S "$VARDELO_ROOT" -B "$VARDELO_BUILD" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$VARDELO_ROOT/cmake/mingw-i686.cmake" -DVARDELO_DEPS="$VARDELO_DEPS"
  else
    cmake "$VARDELO_BUILD" -DVARDELO_DEPS="$VARDELO_DEPS" >/dev/null
  fi
  cmake --build "$VARDELO_BUILD" -j "$VARDELO_JOBS"
}

# Runs cases of a test program (in build/bin) that photograph what they show, and turns their
# pictures into PNG files in <folder>, printing their names:
#   vardelo_test_pictures <folder> <program> <test server host> <case>...
vardelo_test_pictures() {
  local out=$1 program=$2 host=$3 bmp f test
  shift 3
  bmp=$(mktemp -d "$VARDELO_BUILD/pictures.XXXXXX")
  for test in "$@"; do
    (cd "$VARDELO_BUILD/bin" && VARDELO_SCREENSHOT_DIR=$(winepath -w "$bmp") VARDELO_TEST_SERVER=$host \
      wine "$program" --gtest_filter="$test" >/dev/null) || echo "$test failed" >&2
  done
  for f in "$bmp"/*.bmp; do
    [ -e "$f" ] || continue
    convert "$f" "$out/$(basename "${f%.bmp}").png"
    echo "$out/$(basename "${f%.bmp}").png"
  done
  rm -rf "$bmp"
}

# A Wine prefix of its own at <prefix>, made from the tests' prefix <template>: its registry and C:
# (without what test runs left in the temp folders, nor below the paths given), C: its only drive.
# The template's user folders are already folders of it (wine-prefix.sh), so are the copy's.
vardelo_prefix_copy() {  # <template> <prefix> [path below the template to leave out]...
  local template=$1 prefix=$2 path
  local leave_out=(--exclude='drive_c/users/*/Temp/*' --exclude='drive_c/users/*/AppData/Local/Temp/*')
  shift 2
  for path in "$@"; do leave_out+=(--exclude="$path"); done
  mkdir -p "$prefix/dosdevices"
  cp -a "$template"/system.reg "$template"/user.reg "$template"/userdef.reg "$template"/.update-timestamp \
    "$prefix/"
  # Other tests may write into the template's C: meanwhile: a file that changes or goes while it is
  # read is no reason to stop (tar's exit code 1 says only that).
  { tar -C "$template" --warning=no-file-changed --ignore-failed-read "${leave_out[@]}" -cf - drive_c ||
      [ $? -eq 1 ]; } | tar -C "$prefix" -xf -
  ln -s ../drive_c "$prefix/dosdevices/c:"
}

# Starts an X server for the windows unless one is given.
vardelo_xvfb() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  vardelo_own_xvfb
}

# Starts an X server of this script's own, whatever DISPLAY names, and points DISPLAY at it
# (VARDELO_XVFB_PID: its process). Xvfb takes a free display number itself, so that two scripts
# starting at the same time never end up on one display.
vardelo_own_xvfb() {
  local number pid _
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    if [ -s "$number" ] && DISPLAY=":$(cat "$number")" xdpyinfo >/dev/null 2>&1; then
      export DISPLAY=":$(cat "$number")"
      VARDELO_XVFB_PID=$pid
      rm -f "$number"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  rm -f "$number"
  echo "cannot start Xvfb" >&2
  return 1
}

# A persistent wineserver keeps each Wine start short. Its standard streams
# are closed so that nobody waits on a pipe it inherited.
vardelo_wine_up() {
  bash "$VARDELO_ROOT/scripts/wine-prefix.sh"
  # A server that already runs is another run's: this one neither shares nor ends it.
  if ! wineserver -p </dev/null >/dev/null 2>&1; then
    echo "another run's Wine server uses $WINEPREFIX: wait for it to end, or give this run a prefix" \
      "of its own (VARDELO_WINEPREFIX)" >&2
    return 1
  fi
  VARDELO_WINE_OURS=1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

vardelo_wine_down() {
  if [ -n "${VARDELO_WINE_OURS:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "${VARDELO_XVFB_PID:-}" ]; then kill "$VARDELO_XVFB_PID" 2>/dev/null || true; fi
}

# Everything a script needs before it runs Windows programs: what is missing
# installed, the build up to date, an X server, the Wine prefix and a
# persistent wineserver, all stopped again when the script ends.
vardelo_ready() {
  vardelo_bootstrap
  vardelo_build
  trap vardelo_wine_down EXIT
  vardelo_xvfb
  vardelo_wine_up
}

# The local test server for a script's pictures, started now and stopped when the script ends,
# together with the program whose process id is in VARDELO_PROGRAM (if any) and the Wine session.
# Sets VARDELO_SERVER_HOST ("127.0.0.1:port"). After vardelo_ready.
vardelo_test_server() {  # <path prefix of the server's port and pid files>
  VARDELO_SERVER_RUN=$1
  python3 "$VARDELO_ROOT/tools/testserver/server.py" --daemon --port-file "$1.port" --pid-file "$1.pid"
  VARDELO_SERVER_HOST="127.0.0.1:$(cat "$1.port")"
  VARDELO_PROGRAM=""
  trap vardelo_test_server_down EXIT
}
vardelo_test_server_down() {
  [ -n "${VARDELO_PROGRAM:-}" ] && kill "$VARDELO_PROGRAM" 2>/dev/null || true
  python3 "$VARDELO_ROOT/tools/testserver/server.py" --stop --pid-file "$VARDELO_SERVER_RUN.pid"
  vardelo_wine_down
}

# The probe's state of the skinned window titled <title> (empty when there is none), and a wait
# of up to a minute until a line of it matches <pattern>.
vardelo_window_state() { wine "$VARDELO_BUILD/bin/uidriver.exe" state XMLWnd "$1" 2>/dev/null || true; }
vardelo_wait_for_state() {  # <title> <line pattern>
  local _
  for _ in $(seq 300); do
    vardelo_window_state "$1" | grep -q "$2" && return 0
    sleep 0.2
  done
  echo "no window $1 with $2" >&2
  return 1
}
