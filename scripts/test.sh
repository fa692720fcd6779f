#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
# Extra arguments go to ctest (for example -R Text).
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_ready
cd "$VARDELO_BUILD"
ctest --output-on-failure -j "$VARDELO_JOBS" --timeout 300 "$@"
