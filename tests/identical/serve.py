#!/usr/bin/env python3
"""The sample site over HTTP on 127.0.0.1, with a few answers a plain file
server never gives: redirects of every kind, a server error, a slow page and
a login. Usage: serve.py ROOT PORTFILE"""
import http.server
import socketserver
import sys
import time

ROOT = sys.argv[1]

EXTRA = {
    "/moved-301": (301, "/index.htm"),
    "/moved-302": (302, "/about.htm"),
    "/moved-307": (307, "/contact.htm"),
    "/moved-308": (308, "/gallery.htm"),
    "/loop": (302, "/loop"),
    "/to-missing": (302, "/no-such-page.htm"),
    "/error-500": (500, None),
    "/gone": (410, None),
    "/teapot": (418, None),
}


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def log_message(self, *args):
        pass

    def extra(self):
        path = self.path.split("?")[0]
        if path == "/slow.htm":
            time.sleep(0.2)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            body = b"<html><body><a href='/moved-302'>late</a></body></html>"
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            return body
        if path == "/login.htm":
            if self.headers.get("Authorization") is None:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="site"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return b""
        if path not in EXTRA:
            return None
        status, target = EXTRA[path]
        self.send_response(status)
        if target:
            self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()
        return b""

    def do_GET(self):
        body = self.extra()
        if body is None:
            return super().do_GET()
        self.wfile.write(body)

    def do_HEAD(self):
        if self.extra() is None:
            return super().do_HEAD()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


with Server(("127.0.0.1", 0), Handler) as server:
    with open(sys.argv[2], "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()
