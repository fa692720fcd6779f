"""Files to download, made on the fly from a seed, with scripted faults.

  GET|HEAD /files/<name>?size=N&seed=S[&options]   the file (N bytes)
      ranges=0        ignore Range (always 200 with the whole file)
      etag=0          send neither ETag nor Last-Modified
      fault=404       always answer 404
      fault=stall     once per name, stop sending for hold=SECONDS (default 3) at byte at=OFFSET
      fault=cut       once per name, close the connection at byte at=OFFSET
      fault=corrupt   once per name, one byte changed: the byte at=OFFSET
                      (default: the middle of the file)
      rate=B          pace each answer to B bytes per second
      gate=OFFSET     hold back the bytes from OFFSET on until files-open
                      (for at most a minute), so a test can act on a
                      download that is part-way however slow the machine
      delay=MS        wait MS milliseconds before each answer
      status=CODE     answer CODE instead of the file to the requests number
                      nth=N (default 1) to N+times-1 (times=T, default 1;
                      0: every request from N on) of the name
      conns=N         at most N answers of the name at once; a request
                      beyond them is answered 503 (servers that limit
                      connections per client)
      retry=VALUE     the Retry-After of those status=/conns= answers
      badrange=VALUE  once per name, the first ranged answer carries this
                      Content-Range instead of the true one
  GET  /files-sha256?size=N&seed=S[&version=V]  SHA-256 (hex) of that file
  GET  /files-md5?size=N&seed=S[&version=V]     MD5 (hex) of that file
  POST /files-change/<name>                     the file changes: next version
  POST /files-open/<name>                       lift the name's gate
  GET  /files-log/<name>                        JSON list of the answers given:
                                                {status, start, end, sent, ifRange, t}
                                                (t: seconds on the server's clock)

Bytes of a file: 64 KiB blocks, each the block number and seed followed by a
slice of a random base made from the seed, so no two blocks are alike. The
version of a name (see files-change) is added to the seed.
"""
import hashlib
import json
import random
import socket
import struct
import threading
import time
from urllib.parse import parse_qs, urlsplit

BLOCK = 64 * 1024
BASE_SIZE = 1 << 20

_lock = threading.Lock()
_bases = {}
_hashes = {}
_versions = {}   # name -> version
_fired = set()   # (name, fault) already triggered
_opened = set()  # names whose gate is lifted
_logs = {}       # name -> list of answers
_requests = {}   # name -> requests seen
_serving = {}    # name -> answers being sent now


def reset():
    # Every test names its files uniquely, and tests run in parallel: a reset
    # asked for by one of them must not pull a file's state from under
    # another's running download. Only the caches go.
    with _lock:
        _bases.clear()
        _hashes.clear()


def _base(seed):
    with _lock:
        b = _bases.get(seed)
        if b is None:
            b = random.Random(seed).randbytes(BASE_SIZE + BLOCK)
            if len(_bases) > 16:
                _bases.clear()
            _bases[seed] = b
        return b


def _block(seed, k, base):
    off = (k * 4099 * 16) % BASE_SIZE
    return struct.pack("<QQ", seed & 0xFFFFFFFFFFFFFFFF, k) + base[off:off + BLOCK - 16]


def content(seed, size, start, end):
    """Yields the bytes [start, end) of the file in pieces."""
    base = _base(seed)
    pos = start
    while pos < end:
        k = pos // BLOCK
        blk = _block(seed, k, base)
        a = pos - k * BLOCK
        b = min(BLOCK, end - k * BLOCK)
        yield blk[a:b]
        pos = k * BLOCK + b


def _digest(kind, seed, size):
    key = (kind, seed, size)
    with _lock:
        if key in _hashes:
            return _hashes[key]
    h = hashlib.new(kind)
    for piece in content(seed, size, 0, size):
        h.update(piece)
    with _lock:
        _hashes[key] = h.hexdigest()
    return _hashes[key]


def sha256(seed, size):
    return _digest("sha256", seed, size)


def md5(seed, size):
    return _digest("md5", seed, size)


def _args(req):
    q = parse_qs(urlsplit(req.path).query)
    return {k: v[-1] for k, v in q.items()}


def _name(req, prefix):
    return urlsplit(req.path).path[len(prefix):]


def _once(name, fault):
    with _lock:
        if (name, fault) in _fired:
            return False
        _fired.add((name, fault))
        return True


def _wait_gate(name):
    until = time.monotonic() + 60
    while time.monotonic() < until:
        with _lock:
            if name in _opened:
                return
        time.sleep(0.05)


def _log(name, entry):
    entry["t"] = time.monotonic()
    with _lock:
        _logs.setdefault(name, []).append(entry)


def _refuse(req, name, code, retry, if_range=""):
    """An error answer (with Retry-After when given), logged like the others."""
    _log(name, {"status": code, "start": 0, "end": 0, "sent": 0, "ifRange": if_range})
    req.reply(code, b"not now", headers={"Retry-After": retry} if retry else None)


def _serve(req):
    name = _name(req, "/files/")
    a = _args(req)
    limit = int(a.get("conns", "0"))
    with _lock:
        number = _requests[name] = _requests.get(name, 0) + 1
        busy = limit and _serving.get(name, 0) >= limit
        if not busy:
            _serving[name] = _serving.get(name, 0) + 1
    if busy:
        req.body()
        _refuse(req, name, 503, a.get("retry", ""), req.headers.get("If-Range", ""))
        return
    try:
        _serve_counted(req, name, a, number)
    finally:
        with _lock:
            _serving[name] -= 1


def _serve_counted(req, name, a, number):
    size = int(a.get("size", "0"))
    with _lock:
        version = _versions.get(name, 0)
    seed = int(a.get("seed", "1")) + version
    fault = a.get("fault", "")
    delay = int(a.get("delay", "0"))
    rate = int(a.get("rate", "0"))
    req.body()
    if delay:
        time.sleep(delay / 1000.0)
    if fault == "404":
        _log(name, {"status": 404, "start": 0, "end": 0, "sent": 0, "ifRange": ""})
        req.reply(404, b"not found")
        return
    if "status" in a:
        nth, times = int(a.get("nth", "1")), int(a.get("times", "1"))
        if number >= nth and (times == 0 or number < nth + times):
            _refuse(req, name, int(a["status"]), a.get("retry", ""), req.headers.get("If-Range", ""))
            return

    etag = '"%d-%d"' % (seed, size)
    modified = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(1700000000 + seed))
    validators = a.get("etag", "1") != "0"
    start, end, status = 0, size, 200
    rng = req.headers.get("Range")
    if_range = req.headers.get("If-Range", "")
    if rng and a.get("ranges", "1") != "0" and (not if_range or if_range in (etag, modified)):
        try:
            unit, wanted = rng.split("=", 1)
            first, last = wanted.split("-", 1)
            if unit.strip() != "bytes" or "," in wanted:
                raise ValueError
            first = int(first)
            last = int(last) if last.strip() else size - 1
            if first >= size or last < first:
                req.reply(416, b"", headers={"Content-Range": "bytes */%d" % size})
                _log(name, {"status": 416, "start": first, "end": first, "sent": 0, "ifRange": if_range})
                return
            start, end, status = first, min(last + 1, size), 206
        except ValueError:
            pass

    req.send_response(status)
    req.send_header("Content-Type", "application/octet-stream")
    req.send_header("Content-Length", str(end - start))
    if a.get("ranges", "1") != "0":
        req.send_header("Accept-Ranges", "bytes")
    if status == 206:
        bad = a.get("badrange")
        if bad is not None and _once(name, "badrange"):
            req.send_header("Content-Range", bad)
        else:
            req.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, size))
    if validators:
        req.send_header("ETag", etag)
        req.send_header("Last-Modified", modified)
    req.end_headers()
    entry = {"status": status, "start": start, "end": end, "sent": 0, "ifRange": if_range}
    _log(name, entry)
    if req.command == "HEAD":
        return

    at = int(a.get("at", str(size // 2) if fault == "corrupt" else "-1"))
    gate = int(a.get("gate", "-1"))
    hold = float(a.get("hold", "3"))
    began = time.monotonic()
    sent = 0
    pos = start
    try:
        for piece in content(seed, size, start, end):
            if 0 <= gate < pos + len(piece):
                cut = max(0, gate - pos)
                req.wfile.write(piece[:cut])
                req.wfile.flush()
                sent += cut
                entry["sent"] = sent
                _wait_gate(name)
                gate = -1
                if rate:  # the pace goes on from here, without a burst
                    began = time.monotonic() - sent / rate
                piece = piece[cut:]
                pos += cut
            if fault == "corrupt" and pos <= at < pos + len(piece) and _once(name, fault):
                i = at - pos
                piece = piece[:i] + bytes([piece[i] ^ 0x5A]) + piece[i + 1:]
            if fault in ("stall", "cut") and pos <= at < pos + len(piece) and _once(name, fault):
                head = piece[:at - pos]
                req.wfile.write(head)
                req.wfile.flush()
                sent += len(head)
                entry["sent"] = sent
                if fault == "stall":
                    time.sleep(hold)
                    piece = piece[at - pos:]
                    pos = at
                else:
                    req.close_connection = True
                    req.connection.shutdown(socket.SHUT_RDWR)
                    return
            req.wfile.write(piece)
            sent += len(piece)
            pos += len(piece)
            entry["sent"] = sent
            if rate:
                ahead = sent / rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)
        req.wfile.flush()
    except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError, OSError):
        req.close_connection = True


def _sha(req):
    a = _args(req)
    seed = int(a.get("seed", "1")) + int(a.get("version", "0"))
    req.reply(200, sha256(seed, int(a.get("size", "0"))))


def _md5(req):
    a = _args(req)
    seed = int(a.get("seed", "1")) + int(a.get("version", "0"))
    req.reply(200, md5(seed, int(a.get("size", "0"))))


def _change(req):
    name = _name(req, "/files-change/")
    with _lock:
        _versions[name] = _versions.get(name, 0) + 1
    req.reply(200, b"ok")


def _open(req):
    with _lock:
        _opened.add(_name(req, "/files-open/"))
    req.reply(200, b"ok")


def _get_log(req):
    name = _name(req, "/files-log/")
    with _lock:
        data = json.dumps(_logs.get(name, []))
    req.reply(200, data, content_type="application/json")


def register(router):
    router.add("GET", "/files/", _serve)
    router.add("HEAD", "/files/", _serve)
    router.add("GET", "/files-sha256", _sha)
    router.add("GET", "/files-md5", _md5)
    router.add("POST", "/files-change/", _change)
    router.add("POST", "/files-open/", _open)
    router.add("GET", "/files-log/", _get_log)
