#!/usr/bin/env bash
# Links drive letters of the test prefix to fresh folders for one test run
# (setup) and takes the links away again (cleanup). Each folder gets a marker
# file, by which a test tells a linked letter from a real drive before it
# writes there. A letter the prefix already has for something else is never
# touched.
#   linked_letters.sh setup|cleanup <base folder> <letter>...
set -euo pipefail
action=$1
base=$2
shift 2
dosdevices="$WINEPREFIX/dosdevices"
for letter in "$@"; do
  letter=${letter,,}
  link="$dosdevices/$letter:"
  folder="$base/$letter"
  case $action in
    setup)
      if [ -e "$link" ] || [ -L "$link" ]; then
        if [ ! -L "$link" ] || [ "$(readlink "$link")" != "$folder" ]; then
          echo "$link is taken by something else" >&2
          exit 1
        fi
      fi
      rm -rf "$folder"
      mkdir -p "$folder"
      touch "$folder/.vardelo-linked"
      ln -sfn "$folder" "$link"
      ;;
    cleanup)
      if [ -L "$link" ] && [ "$(readlink "$link")" = "$folder" ]; then rm -f "$link"; fi
      ;;
  esac
done
