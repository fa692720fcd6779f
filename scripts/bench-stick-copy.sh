#!/usr/bin/env bash
# Benchmark of the make worker's image copy onto a USB stick (the stick is a
# drive letter linked to a folder, described to the program as a USB disk):
# the worker with the program's own copy against CopyFileW, the worker with a
# copy that reports progress every 1 MiB against a plain 1 MiB read/write
# loop, the machine's cp of the same file, and how long a stop takes in the
# middle of a copy. One run under one Wine. Options: --size <MiB> (1024).
set -euo pipefail
source "$(dirname "$0")/env.sh"
size_mib=1024
vardelo_options size:size_mib -- "$@"

vardelo_bootstrap
vardelo_build
cmake --build "$VARDELO_BUILD" --target stick_copy_bench
trap 'bash "$VARDELO_ROOT/tests/support/link_letters.sh" cleanup "$work" j k; vardelo_wine_down' EXIT
work="$VARDELO_BUILD/bench-stick"
mkdir -p "$work"
image="$work/image-$size_mib.gho"
vardelo_random_file "$image" "$size_mib"
# J: holds the program folder and the image, K: the stick.
bash "$VARDELO_ROOT/tests/support/link_letters.sh" setup "$work" j k
mkdir -p "$work/j/prog/PE" "$work/j/prog/gho-relm"
ln "$image" "$work/j/prog/gho-relm/win.gho" 2>/dev/null || cp "$image" "$work/j/prog/gho-relm/win.gho"
# The stick world: a system disk on C: and a USB stick on K:.
cat > "$work/world.txt" <<W
system C:\\windows\\system32
disk 0|sata|1|WDC|Disk|W1|100000||C|
part 0|2048|99999|NTFS||1
disk 2|usb|3|Kingston|DataTraveler|B2|$((size_mib * 4))|removable|K|K
part 2|2048|$((size_mib * 4 - 1))|FAT32|STICK|1
W
vardelo_wine_up

echo "image: $size_mib MiB; one run (the machine is shared by several builds: figures are noisy)"
wine "$VARDELO_BUILD/bin/stick_copy_bench.exe" 'J:\prog' 'J:\prog\gho-relm\win.gho' K "$(winepath -w "$work/world.txt")"
rm -f "$work/k/cp.gho"
start=$(date +%s.%N)
cp "$work/j/prog/gho-relm/win.gho" "$work/k/cp.gho"
sync "$work/k/cp.gho" 2>/dev/null || true
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v m="$size_mib" 'BEGIN { printf "%-44s %7.2f s  %8.1f MiB/s\n", "cp (the machine)", e - s, m / (e - s) }'
rm -f "$work/k/cp.gho"
