#!/usr/bin/python3
"""A loopback web site for desktop tests, usable as the adopted local server on 127.0.0.1:8765 or as
an "outside" site on 127.0.0.2. It serves the files of a folder and answers the server probes.

  test_site.py HOST PORT ROOT LOG [CONTROL]

  /v1/onboarding, /v1/workstation  the probes; /versions.json offers nothing newer
  /control/next?q=NAME             the oldest script waiting in CONTROL/NAME/ (204 when none); pages
                                   poll it, so a test can act inside a page without a user gesture
  /report?TEXT                     a page's answer: logged as "REPORT TEXT" (decoded)
  /attachment/NAME                 ROOT/NAME served as an attachment named NAME
  /slow                            answers after 8 seconds
  /locked                          401 asking for a password (Basic)
  /back                            302 to http://127.0.0.1:8765/came-back
  /NAME                            ROOT/NAME, or ROOT/NAME.html; "/" is ROOT/index.html

Every request but the control polls is appended to LOG as "METHOD /path?query", followed by a line
"AUTHORIZATION /path?query" when it carried credentials. The port may be 0:
the bound port is printed as "port N" once the site listens."""
import errno
import json
import mimetypes
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit, parse_qs

host, port, root, log = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
control = sys.argv[5] if len(sys.argv) > 5 else None
log_lock = threading.Lock()
control_lock = threading.Lock()

MANIFEST = json.dumps({"quillora": {"version": "0.0.1", "macos": {
    "version": "0.0.1", "url": "http://127.0.0.1:8765/Quillora-0.0.1.zip", "sha256": "1" * 64}}})


def record(line):
    with log_lock, open(log, "a") as out:
        out.write(line + "\n")


def next_script(queue):
    if not control or not queue.isalnum():
        return None
    folder = os.path.join(control, queue)
    with control_lock:
        try:
            names = sorted(n for n in os.listdir(folder) if n.endswith(".js"))
        except FileNotFoundError:
            return None
        if not names:
            return None
        path = os.path.join(folder, names[0])
        with open(path, "rb") as source:
            script = source.read()
        os.unlink(path)
        return script


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        parts = urlsplit(self.path)
        path = unquote(parts.path)
        if path == "/control/next":
            script = next_script(parse_qs(parts.query).get("q", [""])[0])
            return self.reply(200, script, "text/javascript") if script else self.reply(204)
        record("%s %s" % (self.command, self.path))
        if self.headers.get("Authorization"):
            record("AUTHORIZATION %s" % self.path)
        if path == "/slow":
            time.sleep(8)
            return self.reply(200, b"<!DOCTYPE html><title>slow</title>", "text/html; charset=utf-8")
        if path == "/locked":
            return self.reply(401, b"locked\n", headers=[("WWW-Authenticate", 'Basic realm="Praxis-Passwort"')])
        if path == "/back":
            return self.reply(302, headers=[("Location", "http://127.0.0.1:8765/came-back")])
        if path == "/v1/onboarding":
            return self.reply(200, b'{"onboarded":true}', "application/json")
        if path == "/v1/workstation":
            return self.reply(200, b'{"workstation":"test site","lanWorkstationsEnabled":false}', "application/json")
        if path == "/versions.json":
            return self.reply(200, MANIFEST.encode(), "application/json")
        if path == "/report":
            record("REPORT " + unquote(parts.query))
            return self.reply(204)
        attachment = path.startswith("/attachment/")
        name = path[len("/attachment/"):] if attachment else (path.lstrip("/") or "index.html")
        if "/" in name or name.startswith("."):
            return self.reply(404, b"not found\n")
        for candidate in (name, name + ".html"):
            file = os.path.join(root, candidate)
            if os.path.isfile(file):
                with open(file, "rb") as source:
                    body = source.read()
                content_type = mimetypes.guess_type(candidate)[0] or "application/octet-stream"
                if content_type.startswith("text/"):
                    content_type += "; charset=utf-8"
                headers = [("Content-Disposition", 'attachment; filename="%s"' % name)] if attachment else []
                return self.reply(200, body, content_type, headers)
        return self.reply(404, b"not found\n")

    do_HEAD = do_GET

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        record("%s %s" % (self.command, self.path))
        if self.headers.get("Authorization"):
            record("AUTHORIZATION %s" % self.path)
        self.reply(204)


# The fixed port may still be held for a moment by whoever used it last.
for attempt in range(600):
    try:
        server = ThreadingHTTPServer((host, port), Handler)
        break
    except OSError as error:
        if error.errno != errno.EADDRINUSE or attempt == 599:
            raise
        time.sleep(0.1)
server.daemon_threads = True
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
