#!/usr/bin/env bash
# Links drive letters of the test prefix to fresh scratch folders for one test run (setup) and
# takes them away again (cleanup):
#   link_letters.sh setup|cleanup <base folder> <letter>...
# Letter X leads to <base folder>/x; a base written C:/<path> lies on the prefix's C: drive, where
# a fake tool can reach the folders by their C: path too. Each folder gets a marker file, by which
# a test tells a linked letter from a real drive before it writes there. Cleanup removes the
# folders with whatever a test parked beside them (<folder>.*), and the base when nothing else is
# left in it. A letter the prefix already has for something else is never touched.
set -euo pipefail
action=$1
base=$2
shift 2
case $base in
  [Cc]:/*) base="$WINEPREFIX/drive_c/${base:3}" ;;
esac
for letter in "$@"; do
  letter=${letter,,}
  link="$WINEPREFIX/dosdevices/$letter:"
  folder="$base/$letter"
  case $action in
    setup)
      if [ -e "$link" ] || [ -L "$link" ]; then
        if [ ! -L "$link" ] || [ "$(readlink "$link")" != "$folder" ]; then
          echo "$link is taken by something else" >&2
          exit 1
        fi
      fi
      rm -rf "$folder" "$folder".*
      mkdir -p "$folder"
      touch "$folder/.vardelo-linked"
      ln -sfn "$folder" "$link"
      ;;
    cleanup)
      if [ -L "$link" ] && [ "$(readlink "$link")" = "$folder" ]; then rm -f "$link"; fi
      rm -rf "$folder" "$folder".*
      ;;
    *)
      echo "usage: link_letters.sh setup|cleanup <base folder> <letter>..." >&2
      exit 2
      ;;
  esac
done
if [ "$action" = cleanup ]; then rmdir "$base" 2>/dev/null || true; fi
