"""Ways a web service can behave, for the tests of the program's HTTP client.

  POST /__test/http/echo          200 with the request body
  POST /__test/http/inspect       200 with "method", "content-length" and
                                  "content-type" lines, then "body=" and the body
  POST /__test/http/silent        reads the request and never answers (until
                                  the client goes away, at most 60 s)
  POST /__test/http/close         reads the request and closes the connection
  POST /__test/http/status/<n>    answer with status n and the body "status <n> page"
  POST /__test/http/chunked?bytes=N&chunk=C&pause_ms=P
                                  200, chunked: N bytes (byte i is i % 251) in
                                  chunks of C bytes with P ms between them
  GET  /__test/http/blackhole     the port of a listener whose queue is full:
                                  a connection to it is never made
  POST /__test/aes/encrypt        Base64 AES text of the body (vcrypto, default key)
  POST /__test/aes/decrypt        plain bytes of the Base64 body; 422 when it
                                  does not decrypt
"""
import select
import socket
import threading
import time
from urllib.parse import parse_qs, urlsplit

import vcrypto


def _query(req):
    q = parse_qs(urlsplit(req.path).query)
    return {k: v[-1] for k, v in q.items()}


def _echo(req):
    req.reply(200, req.body(), "application/octet-stream")


def _inspect(req):
    body = req.body()
    text = ("method=%s\ncontent-length=%s\ncontent-type=%s\nbody=" % (
        req.command, req.headers.get("Content-Length"), req.headers.get("Content-Type"))).encode() + body
    req.reply(200, text, "application/octet-stream")


def _silent(req):
    req.body()
    req.close_connection = True
    sock = req.connection
    end = time.monotonic() + 60
    while time.monotonic() < end:
        readable, _, _ = select.select([sock], [], [], 0.5)
        if readable:
            try:
                if not sock.recv(4096):
                    return  # the client gave up
            except OSError:
                return


def _close(req):
    req.body()
    req.close_connection = True
    try:
        req.connection.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def _status(req):
    req.body()
    try:
        code = int(req.path.split("?", 1)[0].rsplit("/", 1)[1])
    except ValueError:
        code = 500
    headers = {"Location": "/__test/http/echo"} if 300 <= code < 400 else None
    req.reply(code, "status %d page" % code, headers=headers)


def pattern(count):
    return bytes(i % 251 for i in range(count))


def _chunked(req):
    req.body()
    q = _query(req)
    total = int(q.get("bytes", 4 * 1024 * 1024))
    chunk = max(1, int(q.get("chunk", 65536)))
    pause = int(q.get("pause_ms", 0)) / 1000.0
    data = pattern(total)
    req.close_connection = True
    req.send_response(200)
    req.send_header("Content-Type", "application/octet-stream")
    req.send_header("Transfer-Encoding", "chunked")
    req.end_headers()
    try:
        for off in range(0, total, chunk):
            piece = data[off:off + chunk]
            req.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            req.wfile.flush()
            if pause:
                time.sleep(pause)
        req.wfile.write(b"0\r\n\r\n")
        req.wfile.flush()
    except OSError:
        pass  # the client gave up


# One listener for the whole server run, its queue filled by connections that
# are never accepted, so that further connection attempts hang.
_blackhole_lock = threading.Lock()
_blackhole = []


def _blackhole_port():
    with _blackhole_lock:
        if not _blackhole:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(0)
            port = listener.getsockname()[1]
            _blackhole.append(listener)
            for _ in range(4):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setblocking(False)
                try:
                    s.connect(("127.0.0.1", port))
                except BlockingIOError:
                    pass
                _blackhole.append(s)
            time.sleep(0.2)
        return _blackhole[0].getsockname()[1]


def _blackhole_endpoint(req):
    req.reply(200, str(_blackhole_port()))


def _aes_encrypt(req):
    req.reply(200, vcrypto.encrypt_text(req.body()))


def _aes_decrypt(req):
    plain = vcrypto.decrypt_text(req.body())
    if plain is None:
        req.reply(422, b"does not decrypt")
    else:
        req.reply(200, plain, "application/octet-stream")


def register(router):
    router.add("POST", "/__test/http/echo", _echo)
    router.add("POST", "/__test/http/inspect", _inspect)
    router.add("POST", "/__test/http/silent", _silent)
    router.add("POST", "/__test/http/close", _close)
    router.add("POST", "/__test/http/status/", _status)
    router.add("POST", "/__test/http/chunked", _chunked)
    router.add("GET", "/__test/http/blackhole", _blackhole_endpoint)
    router.add("POST", "/__test/aes/encrypt", _aes_encrypt)
    router.add("POST", "/__test/aes/decrypt", _aes_decrypt)
