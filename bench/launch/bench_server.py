#!/usr/bin/python3
"""Local server for the launch benchmark: answers the probes and serves a start page whose load
event calls back, so the time of "page loaded" is seen from outside the browser."""
import http.server, sys, time

log = sys.argv[1]
PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>Bench</title></head>
<body><h1>Bench</h1><script>addEventListener('load', () => fetch('/loaded'));</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/loaded":
            with open(log, "a") as out:
                out.write(f"{time.time()}\n")
            body, kind = b"ok", "text/plain"
        elif self.path == "/v1/workstation":
            body, kind = b'{"lanWorkstationsEnabled": true}', "application/json"
        elif self.path in ("/", "/v1/onboarding"):
            body, kind = PAGE, "text/html; charset=utf-8"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer.allow_reuse_address = True
http.server.ThreadingHTTPServer(("127.0.0.1", 8765), Handler).serve_forever()
