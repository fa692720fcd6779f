#!/usr/bin/env bash
# Backup benchmark: two trees, about 20,000 files of 1-64 KiB and two files of 1 GiB, each backed
# up by the backup worker (CBackupThread with the real copy, no window), by a plain CopyFileW loop
# over the same list under the same Wine, and by the machine's cp -r; three alternating runs each,
# medians in MB/s and files/s, and the ratios. Then the time from a stop request to the worker's
# end while it copies a 1 GiB file (under Wine, whose CopyFileExW ignores the cancel flag, this
# includes the rest of that file). The trees live in the Wine prefix's C: and are removed at the
# end. Options: --small N (count of small files), --big-mib N (size of each large file), --runs N,
# --stop-after MS.
set -euo pipefail
source "$(dirname "$0")/env.sh"

small=20000
big_mib=1024
runs=3
stop_after=1000
vardelo_options small big-mib runs stop-after -- "$@"

vardelo_bootstrap
vardelo_build
cmake --build "$VARDELO_BUILD" --target backup_bench
bench="$VARDELO_BUILD/bin/backup_bench.exe"
root="$WINEPREFIX/drive_c/vardelo-bench-backup"
cleanup() {
  rm -rf "$root"
  vardelo_wine_down
}
trap cleanup EXIT
vardelo_wine_up

rm -rf "$root"
mkdir -p "$root"
# The small tree: folders of 100 files, sizes spread over 1-64 KiB.
python3 - "$root/small/Desktop" "$small" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
block = os.urandom(64 * 1024)
for i in range(n):
    folder = os.path.join(root, "d%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
        f.write(block[: rnd.randint(1, 64) * 1024])
PY
mkdir -p "$root/big/Documents"
for i in 1 2; do head -c $((big_mib << 20)) /dev/urandom >"$root/big/Documents/image$i.bin"; done

win() { echo "C:\\vardelo-bench-backup\\$1" | sed 's|/|\\|g'; }

declare -A secs
run_wine() {  # <tree> <mode>
  rm -rf "$root/out"
  sync
  local line
  line=$(wine "$bench" "$2" "$(win "$1/$3")" "$(win out)" | tr -d '\r')
  grep -q 'ok=1' <<<"$line" || { echo "$2 on $1 failed: $line" >&2; exit 1; }
  sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line" | tail -1
}
run_cp() {  # <tree> <source folder>
  rm -rf "$root/out"
  sync
  local t0 t1
  t0=$(date +%s.%N)
  mkdir -p "$root/out"
  cp -r "$root/$1/$2" "$root/out/"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for tree in small big; do
  case $tree in small) folder=Desktop ;; big) folder=Documents ;; esac
  bytes=$(du -sb --apparent-size "$root/$tree" | cut -f1)
  files=$(find "$root/$tree" -type f | wc -l)
  echo "tree $tree: $files files, $((bytes >> 20)) MiB"
  # Each round starts with another of the three, so that none always follows the same one.
  order=(thread copyfile cp)
  for r in $(seq "$runs"); do
    for i in 0 1 2; do
      mode=${order[$(( (i + r - 1) % 3 ))]}
      if [ "$mode" = cp ]; then
        secs[$tree.cp]+="$(run_cp "$tree" "$folder") "
      else
        secs[$tree.$mode]+="$(run_wine "$tree" "$mode" "$folder") "
      fi
    done
  done
  for mode in thread copyfile cp; do
    m=$(median "${secs[$tree.$mode]}")
    case $mode in thread) label="CBackupThread" ;; copyfile) label="CopyFileW loop" ;; cp) label="cp -r (host)" ;; esac
    printf '  %-16s runs (s): %s median %.2f s  %.0f MB/s  %.0f files/s\n' "$label" "${secs[$tree.$mode]}" "$m" \
      "$(awk -v b="$bytes" -v s="$m" 'BEGIN { print b / 1000000 / s }')" \
      "$(awk -v f="$files" -v s="$m" 'BEGIN { print f / s }')"
  done
  mt=$(median "${secs[$tree.thread]}")
  mc=$(median "${secs[$tree.copyfile]}")
  mp=$(median "${secs[$tree.cp]}")
  printf '  worker / CopyFileW loop: %.2f x   worker / cp -r: %.2f x   (throughput ratios; target >= 0.9 x the loop)\n' \
    "$(awk -v a="$mc" -v b="$mt" 'BEGIN { print a / b }')" "$(awk -v a="$mp" -v b="$mt" 'BEGIN { print a / b }')"
done

rm -rf "$root/out"
line=$(wine "$bench" stop "$(win big/Documents)" "$(win out)" "$stop_after" | tr -d '\r' | grep -o 'stop_seconds=[0-9.]*' || true)
echo "stop ${stop_after} ms into the large files: $line (under Wine this includes the rest of the file being copied)"
echo "Noisy figures: the machine is shared by several builds; the trees stay in the page cache between runs."
