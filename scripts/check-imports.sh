#!/usr/bin/env bash
# Fails when a shipped binary imports from an API set (api-ms-win-*, ext-ms-*):
# those DLLs are missing on Windows 7, so the program would not start there.
set -u
status=0
for f in "$@"; do
  bad=$(i686-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/ {print $3}' | grep -iE '^(api|ext)-ms-' || true)
  if [ -n "$bad" ]; then
    echo "$f imports from: $bad"
    status=1
  fi
done
exit $status
