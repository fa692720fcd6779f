#!/usr/bin/env bash
# Builds and runs the DirectUI benchmark (skin loading, full-window painting) under Wine on Xvfb.
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_ready
cd "$VARDELO_BUILD/bin"
wine duilib_bench.exe
