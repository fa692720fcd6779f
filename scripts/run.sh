#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Vardelo under Wine
# from the dist folder, with the local test server standing in for the
# maker's services ("config.ini" of the dist folder points at it).
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_bootstrap
vardelo_build
had_display=${DISPLAY:-}
vardelo_xvfb
server="$VARDELO_ROOT/tools/testserver/server.py"
rm -f "$VARDELO_BUILD/demo-server.pid"
demo_down() {
  python3 "$server" --stop --pid-file "$VARDELO_BUILD/demo-server.pid"
  vardelo_wine_down
}
trap demo_down EXIT
vardelo_wine_up
# The demo's catalogue: small images and a WinPE component served by the
# local server itself, paced so the download can be watched.
VARDELO_DEFAULT_CATALOGUE=${VARDELO_DEMO_CATALOGUE:-local} \
VARDELO_DEFAULT_FILE_OPTIONS=${VARDELO_DEMO_FILE_OPTIONS:-rate=1500000} \
python3 "$server" --daemon --port-file "$VARDELO_BUILD/demo-server.port" --pid-file "$VARDELO_BUILD/demo-server.pid"
demo_host="127.0.0.1:$(cat "$VARDELO_BUILD/demo-server.port")"
python3 "$VARDELO_ROOT/tools/testserver/demo_config.py" "$VARDELO_BUILD/dist/config.ini" "$demo_host"
echo "Local services on $demo_host" >&2
if [ -z "$had_display" ] || [ "$had_display" != "$DISPLAY" ]; then
  echo "No display was given: Vardelo runs on Xvfb $DISPLAY." >&2
  echo "See it with: DISPLAY=$DISPLAY import -window root shot.png" >&2
fi
echo "Starting $VARDELO_BUILD/dist/Vardelo.exe" >&2
cd "$VARDELO_BUILD/dist"
wine Vardelo.exe "$@"
