"""The maker's statistics service: POST /api-enhanced-reset/reset.

Every report is recorded as the service reads it: the raw body split at "&",
each pair split at its first "=", each value Base64-decoded and decrypted with
the default report key (vcrypto). A value that does not decrypt is
recorded as null, so a report that the service could not read shows as such.

Tests run at the same time against one server, so each keeps its reports in a
session of its own: a sender whose host is "127.0.0.1:<port>/__stats/<session>"
posts to /__stats/<session>/api-enhanced-reset/reset. The plain path is the
session "" (the only one that /__test/reset clears).

Control, all with ?session=<session>:
  GET  /__test/statistics/reports   {"attempts": n, "reports": [{"body": raw,
        "pairs": [[key, text or null], ...], "hex": [[key, hex or null], ...]}]}
        attempts counts every POST, also those answered with a failure;
        "text" is the value as UTF-8 (undecodable bytes replaced).
  POST /__test/statistics/failure   body "<mode> [count]": the next count POSTs
        (all of them without a count) fail with mode: "500" (HTTP 500),
        "refuse" (the connection is dropped without an answer), "hang" (no
        answer; the connection is held until the client gives up); "none"
        ends a failure.
  POST /__test/statistics/clear     forgets the session's reports and failure
"""
import json
import socket
import struct
import threading
from urllib.parse import parse_qs, urlsplit

import vcrypto

REPORT_PATH = "/api-enhanced-reset/reset"
SESSION_PREFIX = "/__stats/"
HANG_LIMIT_S = 120

_lock = threading.Lock()
_sessions = {}


class _Session:
    def __init__(self):
        self.reports = []
        self.attempts = 0
        self.mode = "none"
        self.remaining = None  # None: every POST
        self.release = threading.Event()  # ends the hangs of this session


def _session(name):
    with _lock:
        s = _sessions.get(name)
        if s is None:
            s = _sessions[name] = _Session()
        return s


def parse_report(body):
    raw = body.decode("latin-1")
    pairs, hexes = [], []
    for piece in raw.split("&"):
        key, sep, value = piece.partition("=")
        plain = vcrypto.decrypt_text(value) if sep else None
        pairs.append([key, None if plain is None else plain.decode("utf-8", "replace")])
        hexes.append([key, None if plain is None else plain.hex()])
    return {"body": raw, "pairs": pairs, "hex": hexes}


def _drop(req):
    """Closes the connection at once, without an answer."""
    try:
        req.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    req.close_connection = True
    try:
        req.connection.close()
    except OSError:
        pass


def _report(req, session_name):
    s = _session(session_name)
    with _lock:
        s.attempts += 1
        mode = s.mode
        if mode != "none" and s.remaining is not None:
            s.remaining -= 1
            if s.remaining <= 0:
                s.mode, s.remaining = "none", None
        release = s.release
    if mode == "refuse":
        _drop(req)
        return
    body = req.body()
    if mode == "hang":
        release.wait(HANG_LIMIT_S)
        _drop(req)
        return
    if mode == "500":
        req.reply(500, b"server error")
        return
    with _lock:
        s.reports.append(parse_report(body))
    req.reply(200, b'{"code":0}', "application/json")


def _session_post(req):
    path = urlsplit(req.path).path
    name, _, rest = path[len(SESSION_PREFIX):].partition("/")
    if "/" + rest != REPORT_PATH or not name:
        req.body()
        req.reply(404, b"no such endpoint")
        return
    _report(req, name)


def _query_session(req):
    return parse_qs(urlsplit(req.path).query).get("session", [""])[0]


def _reports(req):
    s = _session(_query_session(req))
    with _lock:
        data = {"attempts": s.attempts, "reports": list(s.reports)}
    req.reply(200, json.dumps(data, ensure_ascii=False), "application/json; charset=utf-8")


def _failure(req):
    words = req.body().decode("ascii", "replace").split()
    if not words or words[0] not in ("none", "500", "refuse", "hang") or len(words) > 2:
        req.reply(400, b"usage: <none|500|refuse|hang> [count]")
        return
    s = _session(_query_session(req))
    with _lock:
        s.mode = words[0]
        s.remaining = int(words[1]) if len(words) == 2 else None
        if s.mode == "none":
            s.release.set()
            s.release = threading.Event()
    req.reply(200, b"ok")


def _clear_session(name):
    with _lock:
        s = _sessions.pop(name, None)
    if s is not None:
        s.release.set()


def _clear(req):
    req.body()
    _clear_session(_query_session(req))
    req.reply(200, b"ok")


def reset():
    _clear_session("")


def register(router):
    router.add("POST", REPORT_PATH, lambda req: _report(req, ""))
    router.add("POST", SESSION_PREFIX, _session_post)
    router.add("GET", "/__test/statistics/reports", _reports)
    router.add("POST", "/__test/statistics/failure", _failure)
    router.add("POST", "/__test/statistics/clear", _clear)
