#!/usr/bin/env bash
# Self-copy benchmark: a program folder of about 1 GiB (one 1 GiB image and a few hundred small
# files) copied by the program-copy worker (CCopyThread, no window), by a plain CopyFileW loop
# under the same Wine, and by the machine's cp -r; three alternating runs each, medians in MB/s
# and the ratios. The files live in the Wine prefix (C: to D:, its scratch drive) and are removed
# at the end. Options: --image-mib N, --small N (count of small files), --runs N.
set -euo pipefail
source "$(dirname "$0")/env.sh"

image_mib=1024
small=300
runs=3
vardelo_options image-mib small runs -- "$@"

vardelo_bootstrap
vardelo_build
cmake --build "$VARDELO_BUILD" --target selfcopy_bench
bench="$VARDELO_BUILD/bin/selfcopy_bench.exe"
src="$WINEPREFIX/drive_c/vardelo-bench-src"
dst="$WINEPREFIX/drive_d/vardelo-bench-dst"
cleanup() {
  rm -rf "$src" "$dst"
  vardelo_wine_down
}
trap cleanup EXIT
vardelo_wine_up

rm -rf "$src" "$dst"
mkdir -p "$src/gho-relm" "$src/skin"
head -c $((image_mib << 20)) /dev/urandom >"$src/gho-relm/win10_x64.gho"
for i in $(seq "$small"); do
  mkdir -p "$src/skin/d$((i % 12))"
  head -c $(( (i * 7919) % 200000 + 100 )) /dev/urandom >"$src/skin/d$((i % 12))/f$i.png"
done
bytes=$(du -sb --apparent-size "$src" | cut -f1)
echo "source: $(find "$src" -type f | wc -l) files, $((bytes >> 20)) MiB"

declare -A secs
run_wine() {  # <mode>
  rm -rf "$dst"
  sync
  local line
  line=$(wine "$bench" "$1" 'C:\vardelo-bench-src' 'D:\vardelo-bench-dst' | tr -d '\r')
  grep -q 'ok=1' <<<"$line" || { echo "$1 failed: $line" >&2; exit 1; }
  sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line"
}
run_cp() {
  rm -rf "$dst"
  sync
  local t0 t1
  t0=$(date +%s.%N)
  cp -r "$src" "$dst"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}
# Each round starts with another of the three, so that none always follows the same one.
order=(thread copyfile cp)
for r in $(seq "$runs"); do
  for i in 0 1 2; do
    mode=${order[$(( (i + r - 1) % 3 ))]}
    if [ "$mode" = cp ]; then secs[cp]+="$(run_cp) "; else secs[$mode]+="$(run_wine "$mode") "; fi
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
report() {  # <name> <label>
  local m
  m=$(median "${secs[$1]}")
  printf '%-28s runs (s): %s  median %.2f s  %.0f MB/s\n' "$2" "${secs[$1]}" "$m" \
    "$(awk -v b="$bytes" -v s="$m" 'BEGIN { print b / 1000000 / s }')"
}
report thread "CCopyThread"
report copyfile "CopyFileW loop"
report cp "cp -r (host)"
mt=$(median "${secs[thread]}")
mc=$(median "${secs[copyfile]}")
mp=$(median "${secs[cp]}")
printf 'worker / CopyFileW loop: %.2f x   worker / cp -r: %.2f x   (throughput ratios; target >= 0.8 x the loop)\n' \
  "$(awk -v a="$mc" -v b="$mt" 'BEGIN { print a / b }')" "$(awk -v a="$mp" -v b="$mt" 'BEGIN { print a / b }')"
echo "Noisy figures: the machine is shared; the source stays in the page cache between runs."
