#!/usr/bin/env bash
# Download benchmark: builds the benchmark programs and compares xldl.dll with
# one libcurl transfer under the same Wine and with the machine's own curl,
# on loopback and from a paced server. Extra arguments go to
# tools/bench/bench_download.py (for example --size 268435456).
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_bootstrap
vardelo_build
cmake --build "$VARDELO_BUILD" --target xldl_bench curl_bench
trap vardelo_wine_down EXIT
vardelo_wine_up
python3 "$VARDELO_ROOT/tools/bench/bench_download.py" --bin "$VARDELO_BUILD/bin" --work "$VARDELO_BUILD/bench-work" "$@"
