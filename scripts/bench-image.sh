#!/usr/bin/env bash
# Benchmark of resolving an ISO's image: the largest image on the virtual
# drive is found and copied to tool\ghost.gho, as the install does it, from a
# drive letter linked to a folder; the machine's cp copies the same file in
# the same run for reference. Runs alternate. Options: --size <MiB> (1024),
# --runs <n> (3).
set -euo pipefail
source "$(dirname "$0")/env.sh"
size_mib=1024
runs=3
vardelo_options size:size_mib runs -- "$@"

vardelo_bootstrap
vardelo_build
cmake --build "$VARDELO_BUILD" --target image_bench
trap 'bash "$VARDELO_ROOT/tests/support/link_letters.sh" cleanup "$work" j k; vardelo_wine_down' EXIT
work="$VARDELO_BUILD/bench-image"
mkdir -p "$work"
image="$work/image-$size_mib.gho"
vardelo_random_file "$image" "$size_mib"
# J: holds the program folder, K: the virtual drive's content.
bash "$VARDELO_ROOT/tests/support/link_letters.sh" setup "$work" j k
mkdir -p "$work/j/prog"
ln "$image" "$work/k/win.gho" 2>/dev/null || cp "$image" "$work/k/win.gho"
vardelo_wine_up

echo "image: $size_mib MiB; runs alternate (the machine is shared: figures are noisy)"
for run in $(seq "$runs"); do
  wine "$VARDELO_BUILD/bin/image_bench.exe" 'J:\prog' K 1 | sed "s/run 1/run $run/"
  rm -f "$work/j/cp.gho"
  start=$(date +%s.%N)
  cp "$work/k/win.gho" "$work/j/cp.gho"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v b=$((size_mib * 1048576)) -v r="$run" \
    'BEGIN { printf "cp      run %d: %.2f s, %.1f MB/s\n", r, e - s, b / 1e6 / (e - s) }'
  rm -f "$work/j/cp.gho"
done
