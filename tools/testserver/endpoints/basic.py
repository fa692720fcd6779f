"""Endpoints every test can use to see that the server is there."""


def register(router):
    router.add("GET", "/__test/ping", lambda req: req.reply(200, b"pong"))
