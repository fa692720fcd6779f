#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Vardelo under Wine as the demo
# (scripts/demo.sh): in a Wine prefix of its own whose drives are folders of that prefix, with
# the local test server standing in for the maker's services. Arguments go to Vardelo.exe.
set -euo pipefail
source "$(dirname "$0")/env.sh"

vardelo_bootstrap
vardelo_build
exec bash "$VARDELO_ROOT/scripts/demo.sh" "$@"
