#!/usr/bin/env bash
# Builds and runs the DirectUI benchmark (skin loading, full-window painting) under Wine on Xvfb.
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_bootstrap
vardelo_build
trap vardelo_wine_down EXIT
vardelo_xvfb
vardelo_wine_up
cd "$VARDELO_BUILD/bin"
wine duilib_bench.exe
