#!/usr/bin/env bash
# Builds and runs the DirectUI benchmark (skin loading, full-window painting) and the image-list
# and task-panel benchmark under Wine on Xvfb, and sets the latter's figures against the former's
# of the same run. The machine may be shared: the figures are noisy.
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_ready
cd "$VARDELO_BUILD/bin"
duilib=$(wine duilib_bench.exe)
echo "$duilib"
ui=$(wine ui_bench.exe)
echo "$ui"
python3 - "$duilib" "$ui" <<'PY'
import re, sys
duilib, ui = sys.argv[1], sys.argv[2]
def num(pattern, text):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else float("nan")
load = re.search(r"skin load \((\d+) controls\): ([\d.]+) ms", duilib)
per_control_skin = float(load.group(2)) / int(load.group(1))
per_control_fill = num(r"([\d.]+) ms per control", ui)
f10 = num(r"frame with 10 rows: ([\d.]+)", ui)
f1000 = num(r"frame with 1000 rows: ([\d.]+)", ui)
wheel = num(r"wheel notch and repaint \(1000 rows\): ([\d.]+)", ui)
select = num(r"SelectItem with EnsureVisible and repaint \(1000 rows\): ([\d.]+)", ui)
direct = num(r"window's thread: ([\d.]+) ms", ui)
posted = num(r"another thread: ([\d.]+) ms", ui)
print("fill per control / skin load per control: %.2f (at most 2)" % (per_control_fill / per_control_skin))
print("frame 1000 rows / frame 10 rows: %.2f (at most 1.5)" % (f1000 / f10))
print("wheel notch / frame 10 rows: %.2f (at most 2)" % (wheel / f10))
print("SelectItem(999) / frame 10 rows: %.2f (at most 2)" % (select / f10))
print("updates from another thread / made on the window's thread (its CPU): %.2f (at most 1.5)" % (posted / max(direct, 0.1)))
PY
