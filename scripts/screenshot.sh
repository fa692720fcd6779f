#!/usr/bin/env bash
# Saves a picture of the whole X screen the windows are shown on (default: screenshot.png).
# Usage: DISPLAY=:N scripts/screenshot.sh [file.png]
set -euo pipefail
out=${1:-screenshot.png}
import -window root "$out"
echo "$out"
