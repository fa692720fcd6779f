#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Vardelo under Wine
# from the dist folder.
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_bootstrap
vardelo_build
had_display=${DISPLAY:-}
vardelo_xvfb
trap vardelo_wine_down EXIT
vardelo_wine_up
if [ -z "$had_display" ] || [ "$had_display" != "$DISPLAY" ]; then
  echo "No display was given: Vardelo runs on Xvfb $DISPLAY." >&2
  echo "See it with: DISPLAY=$DISPLAY import -window root shot.png" >&2
fi
echo "Starting $VARDELO_BUILD/dist/Vardelo.exe" >&2
cd "$VARDELO_BUILD/dist"
wine Vardelo.exe "$@"
