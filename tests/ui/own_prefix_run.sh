#!/usr/bin/env bash
# Runs the whole-job test of the real program (program_install_tests.exe) in a Wine prefix of its
# own, made for this run from the test prefix and removed afterwards. Its C: is its own copy of
# the test prefix's C:; it has no Z: (the host's root) at all; P: leads to a scratch folder for the
# program, Q: to a copy of the test programs and the shipped files. The program's restart
# (ExitWindowsEx) ends every process of that prefix, the test's first phase included, and
# nothing of the test prefix, whose programs run under another Wine server. Its windows show on an
# X display of its own.
#   own_prefix_run.sh <build dir> <scratch folder>
set -uo pipefail
build=$1
scratch=$2
template=${WINEPREFIX:?the test prefix}
source "$(dirname "$0")/../../scripts/env.sh"
export WINEPREFIX=$template

unset VARDELO_XVFB_PID
cleanup() {
  if [ -d "$scratch/prefix" ]; then WINEPREFIX="$scratch/prefix" wineserver -k >/dev/null 2>&1; fi
  if [ -n "${VARDELO_XVFB_PID:-}" ]; then kill "$VARDELO_XVFB_PID" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
cleanup
# An X display of its own: the windows of a program under another Wine server would take the X
# focus from those of the tests running beside it, and a press that loses the focus is cancelled.
vardelo_own_xvfb || exit 1

prefix=$scratch/prefix
vardelo_prefix_copy "$template" "$prefix"
mkdir -p "$scratch/p" "$scratch/q/bin"
ln -s "$scratch/p" "$prefix/dosdevices/p:"
ln -s "$scratch/q" "$prefix/dosdevices/q:"
for f in program_install_tests.exe uidriver.exe fake_tool.exe fake_bcdedit.exe vardelo_described.exe; do
  cp "$build/bin/$f" "$scratch/q/bin/" || exit 1
done
cp -a "$build/dist" "$scratch/q/dist"

# Pictures asked for (scripts/e2e-screenshots.sh): a folder of the test prefix, reached here as S:.
if [ -n "${VARDELO_SCREENSHOT_DIR:-}" ]; then
  shots=$(winepath -u "$VARDELO_SCREENSHOT_DIR" 2>/dev/null)
  if [ -d "$shots" ]; then
    ln -s "$shots" "$prefix/dosdevices/s:"
    export VARDELO_SCREENSHOT_DIR=S:
  else
    unset VARDELO_SCREENSHOT_DIR
  fi
fi

export WINEPREFIX=$prefix
cd "$scratch/q"
if [ -n "${VARDELO_TEST_SERVER_PORT_FILE:-}" ] && [ -s "$VARDELO_TEST_SERVER_PORT_FILE" ]; then
  export VARDELO_TEST_SERVER="127.0.0.1:$(cat "$VARDELO_TEST_SERVER_PORT_FILE")"
fi
export VARDELO_OWN_PREFIX_RUN="$$x$(date +%s)"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

# Phase 1: the program from the notice to the restart, which ends this run too.
first=$scratch/first.log
# Into a file, not a pipe: the prefix's services, started again after the restart, inherit the
# output and would hold a pipe open.
timeout 180 wine 'Q:\bin\program_install_tests.exe' --gtest_filter='ProgramInstallRun.UpToTheRestart' \
  >"$first" 2>&1 </dev/null
cat "$first"
if ! grep -q '^\[ RESTART  \]' "$first" || grep -q 'Failure$\|^\[  FAILED  \]' "$first"; then
  echo "own_prefix_run: the first phase did not get to the install" >&2
  exit 1
fi
if grep -q '^\[  PASSED  \]\|^\[  FAILED  \]' "$first"; then
  echo "own_prefix_run: the first phase ended by itself: no restart" >&2
  exit 1
fi

# Phase 2: what the install left behind.
second=$scratch/second.log
wine cmd /c exit </dev/null >/dev/null 2>&1
timeout 120 wine 'Q:\bin\program_install_tests.exe' --gtest_filter='ProgramInstallRun.AfterTheRestart' \
  >"$second" 2>&1 </dev/null
rc=$?
cat "$second"
if [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ] && tail -n 3 "$second" | grep -q '^\[  PASSED  \]'; then rc=0; fi
exit "$rc"
