#!/usr/bin/env bash
# Benchmark of the download step: the MD5 of a cached image file as the image
# check computes it, against the machine's md5sum on the same file in the
# same run; and destroying a download worker during the image download and
# during the image's check, against stopping an engine task alone.
# Options: --size <MiB> of the checked file (1024), --runs <n> (3).
set -euo pipefail
source "$(dirname "$0")/env.sh"
size_mib=1024
runs=3
vardelo_options size:size_mib runs -- "$@"

vardelo_bootstrap
vardelo_build
cmake --build "$VARDELO_BUILD" --target install_bench
work="$VARDELO_BUILD/bench-install"
prog="$work/prog"
mkdir -p "$prog/gho-relm"
image="$prog/gho-relm/big.gho"
vardelo_random_file "$image" "$size_mib"
server="$VARDELO_ROOT/tools/testserver/server.py"
bench_down() {
  python3 "$server" --stop --pid-file "$work/server.pid"
  vardelo_wine_down
}
trap bench_down EXIT
python3 "$server" --daemon --port-file "$work/server.port" --pid-file "$work/server.pid"
host="127.0.0.1:$(cat "$work/server.port")"
vardelo_wine_up
winpath() { echo "Z:$(echo "$1" | sed 's|/|\\|g')"; }

echo "The machine is shared by several builds: figures are noisy."
cat "$image" > /dev/null  # in the page cache for both
for run in $(seq "$runs"); do
  line=$(wine "$VARDELO_BUILD/bin/install_bench.exe" md5 "$(winpath "$image")" | tr -d '\r')
  ours=$(echo "$line" | sed -n 's/.*mib_per_s=\([0-9.]*\).*/\1/p')
  start=$(date +%s.%N)
  md5sum "$image" > /dev/null
  end=$(date +%s.%N)
  theirs=$(echo "$size_mib / ($end - $start)" | bc -l)
  printf 'run %d md5: image check %.1f MiB/s, md5sum %.1f MiB/s, ratio %.2f (target >= 0.5)\n' \
    "$run" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
done
wine "$VARDELO_BUILD/bin/install_bench.exe" stop "$host" "$(winpath "$prog")" big.gho "$runs" | tr -d '\r' |
  grep '^run'
