#!/usr/bin/env bash
# A crashing test program must end at once, failed, with what it printed so far: no crash
# debugger may hold it until the test's time-out.
#   crash_ends.sh <wine wrapper> <crash_probe.exe>
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bash "$1" "$2" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ]; then echo "crash_ends: the crashed program counted as passed" >&2; exit 1; fi
if ! grep -q '^crash_probe: before the crash' "$out"; then echo "crash_ends: its output is lost" >&2; exit 1; fi
if grep -q 'after the crash' "$out"; then echo "crash_ends: it did not crash" >&2; exit 1; fi
echo "crash_ends: ended with exit code $rc"
