#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Vardelo under Wine
# from the dist folder.
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_bootstrap
vardelo_build
vardelo_xvfb
bash "$VARDELO_ROOT/scripts/wine-prefix.sh"
echo "Starting $VARDELO_BUILD/dist/Vardelo.exe on display $DISPLAY" >&2
cd "$VARDELO_BUILD/dist"
wine Vardelo.exe "$@"
