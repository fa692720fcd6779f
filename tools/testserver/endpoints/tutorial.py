"""The tutorial page that the main window's tutorial module shows.

  GET /tutorial/    a small HTML page (UTF-8) about using the program
  GET /__test/tutorial/hits
                    how many times the page was fetched
"""
import threading

_lock = threading.Lock()
_hits = 0

_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Vardelo 使用教程</title>
<style>
body { font-family: "Microsoft YaHei", sans-serif; color: #333; margin: 24px 32px; }
h1 { color: #17AD65; font-size: 22px; }
li { margin: 6px 0; }
</style></head>
<body>
<h1>Vardelo 使用教程</h1>
<ol>
<li>一键重装：环境检测完成后选择要备份的资料，点击“下一步”。</li>
<li>选择系统：在列表中选择要安装的系统，点击“下一步”开始下载。</li>
<li>下载完成后点击“立即重装”，电脑将自动重启并安装新系统。</li>
<li>U盘启动：插入U盘，选择U盘后点击“一键制作”。</li>
</ol>
</body></html>
"""


def _page(req):
    global _hits
    with _lock:
        _hits += 1
    req.reply(200, _PAGE, "text/html; charset=utf-8")


def _hits_of(req):
    with _lock:
        req.reply(200, str(_hits))


def reset():
    global _hits
    with _lock:
        _hits = 0


def register(router):
    router.add("GET", "/tutorial/", _page)
    router.add("GET", "/__test/tutorial/hits", _hits_of)
