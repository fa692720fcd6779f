#!/usr/bin/env python3
"""Local stand-in for the maker's web services, for the tests and the demo.

Runs on the Linux side on 127.0.0.1; the program under Wine reaches it through
loopback. Endpoints live in endpoints/*.py: each module has
`register(router)`, which adds handlers with `router.add(method, path, fn)`
(a path ending in "/" matches every path below it), and may have `reset()`.
POST /__test/reset resets what no test owns (the unnamed channel and session,
caches); what a test chose for its own channel or file stays.

  server.py --port-file F [--daemon] [--pid-file P]   start (port 0: a free one)
  server.py --stop --pid-file P                         stop a daemon

A start ends the server its pid file still names before it starts another (a run repeated or
stopped half-way leaves one), so that a pid file has one server at most. A start or a stop ends
the process the file names only when that is a server of this pid file: a number left behind may
be another process's by now.
"""
import argparse
import importlib.util
import os
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent


class Router:
    def __init__(self):
        self.routes = []  # (method, path, handler)
        self.resets = []

    def add(self, method, path, handler):
        self.routes.append((method.upper(), path, handler))

    def find(self, method, path):
        path = path.split("?", 1)[0]
        best = None
        for m, p, h in self.routes:
            if m != method:
                continue
            if p == path or (p.endswith("/") and path.startswith(p)):
                if best is None or len(p) > len(best[0]):
                    best = (p, h)
        return best[1] if best else None


def load_router():
    router = Router()
    for f in sorted((HERE / "endpoints").glob("*.py")):
        if f.name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location("vardelo_endpoint_" + f.stem, f)
        mod = importlib.util.module_from_spec(spec)
        sys.modules[spec.name] = mod  # endpoints may use each other's helpers
        spec.loader.exec_module(mod)
        mod.register(router)
        if hasattr(mod, "reset"):
            router.resets.append(mod.reset)

    def reset(req):
        for r in router.resets:
            r()
        req.reply(200, b"ok")

    router.add("POST", "/__test/reset", reset)
    return router


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    router = None

    def log_message(self, fmt, *args):
        if os.environ.get("VARDELO_SERVER_LOG"):
            sys.stderr.write("[server] " + (fmt % args) + "\n")

    def body(self):
        """The request body (read once)."""
        if not hasattr(self, "_body"):
            n = int(self.headers.get("Content-Length") or 0)
            self._body = self.rfile.read(n) if n > 0 else b""
        return self._body

    def reply(self, status, data=b"", content_type="text/plain; charset=utf-8", headers=None):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _dispatch(self):
        handler = self.router.find(self.command, self.path)
        if handler is None:
            self.body()
            self.reply(404, b"no such endpoint")
            return
        handler(self)

    do_GET = do_POST = do_HEAD = do_PUT = _dispatch


def serve(port_file, port):
    Handler.router = load_router()
    httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    httpd.daemon_threads = True
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(httpd.server_address[1]))
    os.replace(tmp, port_file)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=httpd.shutdown).start())
    httpd.serve_forever()


def server_of(pid_file):
    """The process id the pid file names when that process is a server started with that pid
    file (by its command line), else None."""
    try:
        pid = int(Path(pid_file).read_text())
        args = [os.fsdecode(a) for a in Path("/proc/%d/cmdline" % pid).read_bytes().split(b"\0")]
        cwd = os.readlink("/proc/%d/cwd" % pid)
    except (OSError, ValueError):
        return None
    if not any(os.path.basename(a) == "server.py" for a in args):
        return None
    mine = os.path.realpath(pid_file)
    for i, a in enumerate(args):
        named = args[i + 1] if a == "--pid-file" and i + 1 < len(args) else None
        if a.startswith("--pid-file="):
            named = a[len("--pid-file="):]
        if named and os.path.realpath(os.path.join(cwd, named)) == mine:
            return pid
    return None


def end_server(pid_file):
    """Ends the server the pid file names, if it is one, and waits until it has gone."""
    pid = server_of(pid_file)
    if pid is None:
        return
    for sig, seconds in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
        try:
            os.kill(pid, sig)
        except OSError:
            return
        for _ in range(seconds * 20):
            # Gone, or a zombie (no command line) until its parent collects it.
            if server_of(pid_file) != pid:
                return
            time.sleep(0.05)
    sys.stderr.write("test server %d did not end\n" % pid)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--pid-file")
    ap.add_argument("--daemon", action="store_true")
    ap.add_argument("--stop", action="store_true")
    a = ap.parse_args()

    if a.stop:
        end_server(a.pid_file)
        return 0

    if not a.port_file:
        ap.error("--port-file is required")
    if a.pid_file:
        end_server(a.pid_file)
    try:
        os.unlink(a.port_file)
    except OSError:
        pass
    if a.daemon:
        pid = os.fork()
        if pid:
            for _ in range(100):
                if os.path.exists(a.port_file):
                    return 0
                time.sleep(0.05)
            sys.stderr.write("test server did not start\n")
            return 1
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1):
            os.dup2(devnull, fd)
        if not os.environ.get("VARDELO_SERVER_LOG"):
            os.dup2(devnull, 2)
    if a.pid_file:
        Path(a.pid_file).write_text(str(os.getpid()))
    serve(a.port_file, a.port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
