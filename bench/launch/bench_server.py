#!/usr/bin/python3
"""Local server for the launch benchmark: serves the stand-in server's own pages and answers its
probes, with one script added to every page, so that the time of each page's load event is seen
from outside the browser: the script asks for /loaded, and the server appends "time path" to LOG.

When the file MODE holds "four", the start page also opens the patient display, the support call
and an invoice, as the web application would (the four-windows comparison). With "poll" it asks
twice a second and opens an invoice each time MODE holds a new word starting with "invoice" (the
closed-window measurement's open and close cycles).

Usage: bench_server.py LOG PAGES_FOLDER [MODE_FILE]"""
import http.server, sys, time
from pathlib import Path
from urllib.parse import urlsplit, unquote

log = sys.argv[1]
pages = Path(sys.argv[2])
mode_file = Path(sys.argv[3]) if len(sys.argv) > 3 else None

BEACON = b"""<script>
addEventListener('load', () => fetch('/loaded?' + encodeURIComponent(location.pathname)));
if (location.pathname === '/') fetch('/mode').then(r => r.text()).then(mode => {
  if (mode === 'four') {
    const host = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillora;
    if (host) { host.postMessage('open-display'); host.postMessage('open-call'); }
    window.open('/rechnung?nr=2024-017');
  } else if (mode === 'poll') {
    // Waits for the benchmark to ask for the invoice window (only in that part of it), again and again.
    let opened = '';
    setInterval(() => fetch('/mode').then(r => r.text()).then(now => {
      if (now.startsWith('invoice') && now !== opened) { opened = now; window.open('/rechnung?nr=2024-017'); }
    }), 250);
  }
});
</script>"""


def page(path):
    name = "index.html" if path in ("/", "") else path.lstrip("/")
    if "/" in name:
        return None
    for candidate in (pages / name, pages / (name + ".html")):
        if candidate.is_file():
            return candidate
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path = unquote(urlsplit(self.path).path)
        if path == "/loaded":
            with open(log, "a") as out:
                out.write(f"{time.time()} {unquote(urlsplit(self.path).query)}\n")
            body, kind = b"ok", "text/plain"
        elif path == "/mode":
            body, kind = (mode_file.read_bytes().strip() if mode_file and mode_file.exists() else b""), "text/plain"
        elif path == "/v1/workstation":
            body, kind = b'{"workstation":"bench","lanWorkstationsEnabled":false}', "application/json"
        elif path == "/v1/onboarding":
            body, kind = b'{"onboarded":true}', "application/json"
        elif (found := page(path)) is not None:
            body = found.read_bytes()
            kind = "text/html; charset=utf-8" if found.suffix == ".html" else "application/octet-stream"
            if found.suffix == ".html":
                body = body.replace(b"</body>", BEACON + b"</body>", 1) if b"</body>" in body else body + BEACON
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
