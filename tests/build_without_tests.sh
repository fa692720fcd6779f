#!/usr/bin/env bash
# A build without the tests (-DBUILD_TESTING=OFF, as a packager configures it) configures, and
# its build holds both programs (the build itself is not run).
#   build_without_tests.sh <source dir> <scratch build dir> <toolchain file> <deps prefix>
set -uo pipefail
source=$1
scratch=$2
trap 'rm -rf "$scratch"' EXIT
rm -rf "$scratch"
if ! cmake -S "$source" -B "$scratch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$3" -DVARDELO_DEPS="$4" \
  -DBUILD_TESTING=OFF >"$scratch.log" 2>&1; then
  cat "$scratch.log"
  rm -f "$scratch.log"
  echo "configuring without the tests failed" >&2
  exit 1
fi
rm -f "$scratch.log"
for program in Vardelo.exe Dunmere.exe; do
  ninja -C "$scratch" -t query "bin/$program" >/dev/null || { echo "no $program in the build" >&2; exit 1; }
done
echo "configured without the tests, with Vardelo.exe and Dunmere.exe in its build"
