#!/usr/bin/env bash
# Builds sources that need nothing of Windows with the machine's own compiler,
# AddressSanitizer and UndefinedBehaviorSanitizer, links them with GoogleTest
# (built the same way from Debian's googletest sources) and runs the result.
# Any report of either sanitizer fails the run.
#   native-test.sh <output folder> <name> <source>...
# Sources are named from the root of the checkout.
set -euo pipefail
out=$1 name=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
gtest=/usr/src/googletest/googletest
flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all)

mkdir -p "$out"
# GoogleTest once for every native test; tests built at the same time wait.
(
  flock 9
  if [ ! -f "$out/gtest-all.o" ] || [ ! -f "$out/gtest_main.o" ]; then
    g++ "${flags[@]}" -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest-all.o.tmp"
    g++ "${flags[@]}" -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o.tmp"
    mv "$out/gtest-all.o.tmp" "$out/gtest-all.o"
    mv "$out/gtest_main.o.tmp" "$out/gtest_main.o"
  fi
) 9>"$out/.gtest.lock"

sources=()
for s in "$@"; do sources+=("$root/$s"); done
g++ "${flags[@]}" -I"$root" -I"$gtest/include" "${sources[@]}" "$out/gtest-all.o" "$out/gtest_main.o" \
  -pthread -o "$out/$name"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$out/$name"
