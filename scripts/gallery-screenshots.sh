#!/usr/bin/env bash
# Saves pictures of the image lists', the task rows' and the boxes' windows in their states
# (tools/ui_gallery.cpp) into a folder (default: build/gallery), one PNG per state.
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=${1:-$VARDELO_BUILD/gallery}
vardelo_ready
mkdir -p "$out"
cd "$VARDELO_BUILD/bin"
wine ui_gallery.exe "$(winepath -w "$(realpath "$out")")"
