#!/usr/bin/env bash
# Pictures of the real Vardelo.exe's whole reinstall flow, taken by its end-to-end tests when
# VARDELO_SCREENSHOT_DIR names a folder (the suite's own runs take none). Files in <folder>
# (default: build/screenshots/e2e):
#   e2e-choice.png            the choice page: this system's images, the first recommended
#   e2e-downloading.png       the download page while the WinPE component comes in, with its speed
#   e2e-paused.png            paused ("btnDownStart")
#   e2e-reselect.png          the re-select box, the image being downloaded at "已下xx%"
#   e2e-countdown.png         complete: full bar, "100.00%", "立即重装(4)"
#   e2e-second-start.png      a second start in the same folder: the full panel, "立即重装" enabled, no countdown
#   e2e-install-countdown.png the whole job in a prefix of its own, counting down to the install
#   e2e-install-running.png   its install running ("等待安装..."), when seen before the restart
set -euo pipefail
source "$(dirname "$0")/env.sh"

out=$(realpath -m "${1:-$VARDELO_BUILD/screenshots/e2e}")
mkdir -p "$out"
unset DISPLAY  # a display of its own, so that nothing else is in the picture
vardelo_ready
bmp="$VARDELO_BUILD/screenshot-bmp-e2e"
rm -rf "$bmp"
mkdir -p "$bmp"
(cd "$VARDELO_BUILD" && VARDELO_SCREENSHOT_DIR=$(winepath -w "$bmp") \
  ctest --output-on-failure -R 'ProgramDownloadTest|ProgramInstallRun') || echo "an end-to-end run failed" >&2
for f in "$bmp"/*.bmp; do
  [ -e "$f" ] || continue
  convert "$f" "$out/$(basename "${f%.bmp}").png"
  echo "$out/$(basename "${f%.bmp}").png"
done
