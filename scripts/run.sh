#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Vardelo under Wine
# from the dist folder, with the local test server standing in for the
# maker's services ("config.ini" of the dist folder points at it).
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_bootstrap
vardelo_build
vardelo_xvfb
bash "$VARDELO_ROOT/scripts/wine-prefix.sh"
server="$VARDELO_ROOT/tools/testserver/server.py"
python3 "$server" --daemon --port-file "$VARDELO_BUILD/demo-server.port" --pid-file "$VARDELO_BUILD/demo-server.pid"
trap 'python3 "$server" --stop --pid-file "$VARDELO_BUILD/demo-server.pid"' EXIT
demo_host="127.0.0.1:$(cat "$VARDELO_BUILD/demo-server.port")"
python3 "$VARDELO_ROOT/tools/testserver/demo_config.py" "$VARDELO_BUILD/dist/config.ini" "$demo_host"
echo "Local services on $demo_host" >&2
echo "Starting $VARDELO_BUILD/dist/Vardelo.exe on display $DISPLAY" >&2
cd "$VARDELO_BUILD/dist"
wine Vardelo.exe "$@"
