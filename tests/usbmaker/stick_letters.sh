#!/usr/bin/env bash
# Links the stick letters of the USB maker's tests to scratch folders in the
# test prefix's C: drive (setup) and takes the links away (cleanup):
#   E: -> C:\vardelo-sticks\e, F: -> ...\f, G: -> ...\g
# The fake tools reach a stick's folder by its C: path as well, so that they
# can keep a partition's files aside while another partition is shown, or
# give a root back that "rd /s /q E:" took away. A letter the prefix already
# has for something else is never touched.
#   stick_letters.sh setup|cleanup
set -euo pipefail
action=$1
base="$WINEPREFIX/drive_c/vardelo-sticks"
for letter in e f g; do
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
      mkdir -p "$folder"
      ln -sfn "$folder" "$link"
      ;;
    cleanup)
      if [ -L "$link" ] && [ "$(readlink "$link")" = "$folder" ]; then rm -f "$link"; fi
      ;;
  esac
done
if [ "$action" = cleanup ]; then rm -rf "$base"; fi
