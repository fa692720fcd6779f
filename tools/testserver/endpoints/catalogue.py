"""The image catalogue service.

  POST /api/os-list               body "channel=" + Base64 AES text of the
                                  channel (vcrypto, default key; the Base64
                                  text is not URL-encoded). Answers the Base64
                                  AES text of the catalogue chosen for that
                                  channel ("normal" unless a test chose another);
                                  400 when the channel does not decrypt.
  POST /__test/catalogue?channel=C&kind=K[&image=OPTIONS][&pe=OPTIONS][&delay=MS]
                                  channel C gets catalogue K from now on; for
                                  the kinds "local...", OPTIONS (URL-encoded
                                  file options of /files, such as "rate=100000"
                                  or "fault=corrupt") are added to the image
                                  and WinPE addresses; with MS, each answer
                                  comes that many milliseconds late
  GET  /__test/catalogue/plain?kind=K
                                  the catalogue K as the service encrypts it
                                  (UTF-8 JSON bytes)
  GET  /__test/catalogue/requests?channel=C
                                  the requests of channel C, one body a line

Tests choose by channel, so that test programs running at the same time do
not disturb each other. A channel nobody chose gets the kind of the
environment variable VARDELO_DEFAULT_CATALOGUE ("normal" without it), with
the file options of VARDELO_DEFAULT_FILE_OPTIONS. Kinds:
  normal       several families and bitnesses, sizes beyond 32 bits, Chinese
               names, a WinPE row
  uefi         XP and 32-bit images among 64-bit ones, for a UEFI machine
  no_pe_row    "normal" without "pe_row"
  wrong_types  values of the wrong JSON type in most entries and in "pe_row"
  empty        a catalogue without images
  hostile      names that try to leave their folder or carry command syntax,
               and one good entry
  local        small images and a WinPE component served by this server's
               own /files (named after the channel), with their real MD5
  local_bad_md5  "local" with a wrong MD5 for every image
  many         1000 images (the most a catalogue may hold), numbered names
               of both bitnesses
  blank        an empty answer
  garbage      an answer that does not decrypt
  not_json     an answer that decrypts to text that is no JSON
  error        status 500 with a page
"""
import json
import os
import re
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

import vcrypto

_lock = threading.Lock()
_kinds = {}     # channel -> (kind, image options, WinPE options)
_delays = {}    # channel -> seconds an answer waits
_requests = {}  # channel -> [request body]


def _image(name, digit, file_name, size, time="2020-06-01", md5="00112233445566778899aabbccddeeff"):
    return {"os_name": name, "digit": str(digit), "file_name": file_name, "file_time": time,
            "url": "http://dl.example.com/os/" + file_name, "md5": md5, "size": str(size), "flag": "0"}


_PE_ROW = [{"pe_name": "维护PE_2020.iso", "pe_url": "http://dl.example.com/pe/pe2020.iso", "pe_size": "312475648"}]


def _catalogue(images, pe_row=_PE_ROW):
    doc = {"count": len(images)}
    for i, image in enumerate(images):
        doc[str(i)] = image
    if pe_row is not None:
        doc["pe_row"] = pe_row
    return doc


def _normal_images():
    return [
        _image("Win10 64位 专业版", 64, "win10_64_pro.gho", 5368709120, "2021-03-15"),
        _image("Win7 32位 旗舰版", 32, "win7_32_ult.gho", 3221225472, "2020-11-02"),
        _image("Win10 64位 专业版 (旧)", 64, "win10_64_old.gho", 4831838208, "2019-08-20"),
        _image("Win7 64位 旗舰版", 64, "win7_64_ult.gho", 4294967296, "2020-11-02"),
        _image("Windows XP 专业版", 32, "winxp_sp3.gho", 734003200, "2014-04-08"),
        _image("Win10 32位 家庭版", 32, "win10_32_home.iso", 3758096384, "2021-01-10"),
    ]


def _wrong_types():
    bad_size = _image("Win10 64位", 64, "bad_size.gho", 1)
    bad_size["size"] = 4000000000
    bad_name = _image("Win10 64位", 64, "bad_name.gho", 1)
    bad_name["file_name"] = ["a.gho"]
    bad_digit = _image("Win10 64位", 64, "bad_digit.gho", 1)
    bad_digit["digit"] = 64
    bad_os = _image("Win10 64位", 64, "bad_os.gho", 1)
    bad_os["os_name"] = {"zh": "Win10"}
    doc = _catalogue([bad_size, bad_name, bad_digit, bad_os, "win10.gho", None,
                      _image("Win10 64位 专业版", 64, "good.gho", 123456789)],
                     pe_row={"pe_name": "pe.iso", "pe_url": "http://dl.example.com/pe/pe.iso", "pe_size": "1"})
    return doc


def _hostile():
    names = ["..\\..\\Windows\\System32\\hal.gho", "../../boot.ini.gho", "C:\\Windows\\evil.gho",
             "a.gho\" & del /q C:\\*.* & \".gho", "x|calc.gho", "%COMSPEC%.gho", "a^&b.gho", "CON.gho",
             "name\r\nwith-line.gho", "image.exe", "x" * 300 + ".gho", "\\\\server\\share\\x.gho"]
    images = [_image("Win10 64位", 64, n, 1000 + i) for i, n in enumerate(names)]
    images.append(_image("Win10 64位 专业版", 64, "safe_win10.gho", 2000))
    bad_url = _image("Win10 64位", 64, "bad_url.gho", 3000)
    bad_url["url"] = "file:///C:/Windows/win.ini"
    images.append(bad_url)
    pe = [{"pe_name": "..\\..\\PE\\evil.iso", "pe_url": "http://dl.example.com/pe/evil.iso", "pe_size": "10"}]
    return _catalogue(images, pe)


def _uefi():
    return _catalogue([
        _image("Win10 64位 专业版", 64, "win10_64.gho", 5000),
        _image("Win10 32位 专业版", 32, "win10_32.gho", 5001),
        _image("WinXP 64位", 64, "winxp_64.gho", 5002),
        _image("Windows xp 精简版", 32, "winxp_32.gho", 5003),
        _image("Win7 64位 旗舰版", 64, "win7_64.gho", 5004),
    ])


def _many():
    return _catalogue([_image("Win10 %d位 专业版 第%04d版" % (64 if i % 2 == 0 else 32, i), 64 if i % 2 == 0 else 32,
                              "many_%04d.gho" % i, (4 << 30) + i * 4096, "2022-%02d-%02d" % (i % 12 + 1, i % 28 + 1))
                       for i in range(1000)])


_KINDS = {
    "normal": lambda: _catalogue(_normal_images()),
    "many": _many,
    "uefi": _uefi,
    "no_pe_row": lambda: _catalogue(_normal_images(), pe_row=None),
    "wrong_types": _wrong_types,
    "empty": lambda: {"count": 0, "pe_row": []},
    "hostile": _hostile,
}


# The local files: (display name, bits, file name, size, seed, time).
_LOCAL_IMAGES = [
    ("Win7 32位 旗舰版", 32, "win7_32_ult.gho", 6 * 1024 * 1024 + 123, 71, "2021-05-01"),
    ("Win7 64位 旗舰版", 64, "win7_64_ult.gho", 8 * 1024 * 1024 + 5, 72, "2021-04-01"),
    ("Win10 64位 专业版", 64, "win10_64_pro.gho", 10 * 1024 * 1024 + 77, 73, "2021-06-01"),
    ("Win10 32位 家庭版", 32, "win10_32_home.gho", 7 * 1024 * 1024, 74, "2021-03-01"),
]
_LOCAL_PE = ("维护PE_local.iso", 3 * 1024 * 1024 + 11, 70)


def _local(host, channel, image_options, pe_options, bad_md5):
    files = sys.modules["vardelo_endpoint_files"]
    prefix = re.sub(r"[^A-Za-z0-9_-]", "_", channel) or "_"

    def url(name, size, seed, options):
        query = "size=%d&seed=%d" % (size, seed) + ("&" + options if options else "")
        return "http://%s/files/%s-%s?%s" % (host, prefix, name, query)

    images = []
    for name, bits, file_name, size, seed, time in _LOCAL_IMAGES:
        md5 = files.md5(seed + 1000 if bad_md5 else seed, size)
        image = _image(name, bits, file_name, size, time, md5)
        image["url"] = url(file_name, size, seed, image_options)
        images.append(image)
    pe_name, pe_size, pe_seed = _LOCAL_PE
    pe = [{"pe_name": pe_name, "pe_url": url("pe_local.iso", pe_size, pe_seed, pe_options), "pe_size": str(pe_size)}]
    return _catalogue(images, pe)


def _plain(kind, host="127.0.0.1", channel="", image_options="", pe_options=""):
    """The catalogue text of a kind, as bytes; None for kinds that are no catalogue."""
    if kind in ("local", "local_bad_md5"):
        doc = _local(host, channel, image_options, pe_options, kind == "local_bad_md5")
        return json.dumps(doc, ensure_ascii=False).encode("utf-8")
    if kind in _KINDS:
        return json.dumps(_KINDS[kind](), ensure_ascii=False).encode("utf-8")
    if kind == "not_json":
        return "这不是目录 <html>".encode("utf-8")
    return None


def _query(req):
    return {k: v[-1] for k, v in parse_qs(urlsplit(req.path).query).items()}


def _os_list(req):
    body = req.body()
    if not body.startswith(b"channel="):
        req.reply(400, "no channel")
        return
    channel = vcrypto.decrypt_text(body[len(b"channel="):])
    if channel is None:
        req.reply(400, "channel does not decrypt")
        return
    channel = channel.decode("utf-8", "replace")
    default = (os.environ.get("VARDELO_DEFAULT_CATALOGUE", "normal"),
               os.environ.get("VARDELO_DEFAULT_FILE_OPTIONS", ""), os.environ.get("VARDELO_DEFAULT_FILE_OPTIONS", ""))
    with _lock:
        _requests.setdefault(channel, []).append(body.decode("ascii", "replace"))
        kind, image_options, pe_options = _kinds.get(channel, default)
        delay = _delays.get(channel, 0)
    if delay:
        time.sleep(delay)
    if kind == "error":
        req.reply(500, "<html>internal error</html>", "text/html")
    elif kind == "blank":
        req.reply(200, b"")
    elif kind == "garbage":
        req.reply(200, "null")
    else:
        host = req.headers.get("Host", "127.0.0.1")
        req.reply(200, vcrypto.encrypt_text(_plain(kind, host, channel, image_options, pe_options)))


def _choose(req):
    req.body()
    q = _query(req)
    kind = q.get("kind", "")
    if kind not in _KINDS and kind not in ("not_json", "blank", "garbage", "error", "local", "local_bad_md5"):
        req.reply(400, "no such kind")
        return
    try:
        delay = int(q.get("delay", "0")) / 1000.0
    except ValueError:
        req.reply(400, "bad delay")
        return
    with _lock:
        _kinds[q.get("channel", "")] = (kind, q.get("image", ""), q.get("pe", ""))
        _delays[q.get("channel", "")] = delay
    req.reply(200, "ok")


def _plain_request(req):
    q = _query(req)
    data = _plain(q.get("kind", ""), req.headers.get("Host", "127.0.0.1"), q.get("channel", ""), q.get("image", ""),
                  q.get("pe", ""))
    if data is None:
        req.reply(404, "no such catalogue")
    else:
        req.reply(200, data, "application/json; charset=utf-8")


def _requests_of(req):
    with _lock:
        lines = list(_requests.get(_query(req).get("channel", ""), []))
    req.reply(200, "".join(line + "\n" for line in lines))


def reset():
    # Tests run in parallel, each on a channel of its own: a reset asked for by
    # one of them must not take another's chosen catalogue away while its
    # program is about to ask for it. Only the unnamed channel goes.
    with _lock:
        _kinds.pop("", None)
        _delays.pop("", None)
        _requests.pop("", None)


def register(router):
    router.add("POST", "/api/os-list", _os_list)
    router.add("POST", "/__test/catalogue", _choose)
    router.add("GET", "/__test/catalogue/plain", _plain_request)
    router.add("GET", "/__test/catalogue/requests", _requests_of)
