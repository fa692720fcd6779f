#!/usr/bin/env bash
# Saves a picture of each state of the stand-in tool windows that the USB
# maker drives (the ISO tool's write dialog, its confirmation and error boxes,
# bootice's BCD editor and its "saved" box), shown rather than hidden, on a
# display of their own. Files: <folder>/stick-<state>.png (default folder:
# build).
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=${1:-$VARDELO_BUILD}
unset DISPLAY  # a display of its own, so that nothing else is in the picture
vardelo_ready
tool="$VARDELO_BUILD/bin/fake_stick.exe"
for state in iso iso-confirm iso-progress iso-done iso-error bootice bootice-saved; do
  wine "$tool" --demo "$state" &
  shown=$!
  sleep 3
  bash "$VARDELO_ROOT/scripts/screenshot.sh" "$out/stick-$state.png"
  kill "$shown" 2>/dev/null || true
  wait "$shown" 2>/dev/null || true
done
