#!/usr/bin/env bash
# The test server's pid file keeps one server per pid file: a start ends the server the file still
# names (a run repeated or stopped half-way leaves one) before it starts another, and neither a
# start nor a stop ends a process the file names that is not that server.
#   server_pid_file.sh <python3> <server.py>
set -uo pipefail
python=$1
server=$2
dir=$(mktemp -d)
others=""
failures=0
fail() {
  echo "server_pid_file: $*" >&2
  failures=$((failures + 1))
}
# The servers started with this pid file, by their command lines.
servers() { pgrep -f -- "$server .*--pid-file $dir/server.pid\$" | sort -n; }
start() { "$python" "$server" --daemon --port-file "$dir/server.port" --pid-file "$dir/server.pid"; }
stop() { "$python" "$server" --stop --pid-file "$dir/server.pid"; }
answers() { "$python" -c 'import sys, urllib.request; urllib.request.urlopen("http://127.0.0.1:%s/__test/reset" % sys.argv[1], b"", 5)' "$(cat "$dir/server.port")" 2>/dev/null; }
cleanup() {
  local pid
  for pid in $(servers); do kill "$pid" 2>/dev/null; done
  for pid in $others; do kill "$pid" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT

# Started three times without a stop, as repeated runs start it: one server, the one the files
# name, answering.
for _ in 1 2 3; do start || fail "the server did not start"; done
running=$(servers)
[ "$(wc -w <<<"$running")" -eq 1 ] || fail "servers running after three starts: $(echo $running)"
[ "$running" = "$(cat "$dir/server.pid")" ] || fail "the pid file names $(cat "$dir/server.pid"), not the server $running"
answers || fail "the last server started does not answer"
stop
for _ in $(seq 100); do [ -z "$(servers)" ] && break; sleep 0.1; done
[ -z "$(servers)" ] || fail "a server still runs after the stop: $(servers)"

# A pid file left behind whose number another process has by now (one of another kind, or a server
# of another pid file): neither a start nor a stop ends it. An end would come a moment after the
# signal: each check looks after half a second.
alive() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
sleep 600 &
sleeper=$!
"$python" "$server" --daemon --port-file "$dir/other.port" --pid-file "$dir/other.pid" || fail "no other server"
others="$sleeper $(cat "$dir/other.pid")"
for other in $others; do
  echo "$other" >"$dir/server.pid"
  start || fail "the server did not start over a pid file naming process $other"
  sleep 0.5
  alive "$other" || fail "the start ended process $other, which is not a server of this pid file"
  stop
  echo "$other" >"$dir/server.pid"
  stop
  sleep 0.5
  alive "$other" || fail "the stop ended process $other, which is not a server of this pid file"
done

[ "$failures" -eq 0 ] || exit 1
echo "server_pid_file: one server per pid file"
