"""The stand-in site: a small HTTPS server on 127.0.0.1:443 that answers for the site's hosts,
the payment hosts and an unrelated host. Its pages report what they see back to it (the desktop
marker, delivered links, focus) and run commands that the test queues for them."""

import collections
import html
import http.server
import json
import select
import ssl
import threading
import time
import urllib.parse

# The one script in every page: reports, then polls the server for commands to run.
PAGE_SCRIPT = r"""
(function () {
  var id = Math.random().toString(36).slice(2);
  // Reports go as PUT: the engine's HTTP stack sends a POST only on a fresh connection,
  // so each report would wait for a name lookup and a TLS handshake, which benchmarks that
  // time a page's event by its report's arrival would count as the page's own time.
  function report(kind, data) {
    var body = Object.assign({ kind: kind, page: id, href: location.href }, data || {});
    return fetch("/report", { method: "PUT", body: JSON.stringify(body),
                              headers: { "Content-Type": "text/plain" } }).catch(function () {});
  }
  window.__standinReport = report;
  window.addEventListener("kestrova:desktop-link", function () {
    var links = window.__kestrovaDesktopLinks;
    report("link-event", { last: links[links.length - 1], links: Array.from(links) });
  });
  window.addEventListener("focus", function () { report("focus"); });
  var desktop = window.__KESTROVA_DESKTOP__;
  report("loaded", {
    desktop: desktop ? JSON.stringify(desktop) : null,
    links: window.__kestrovaDesktopLinks ? Array.from(window.__kestrovaDesktopLinks) : null,
    opener: !!window.opener
  });
  // A command stays with the stand-in until its result has come back, and comes again on every
  // poll until then: a poll the engine stopped (a navigation starting stops the page's loads)
  // may have carried it after the stand-in had answered. Each runs once; a repeat is answered
  // with the first run's result.
  var results = {};
  (async function poll() {
    for (;;) {
      try {
        var r = await fetch("/command?page=" + id, { cache: "no-store" });
        if (r.status === 200) {
          var command = r.headers.get("X-Command");
          var source = await r.text();
          if (!(command in results)) {
            try {
              results[command] = { value: String(await (0, eval)(source)) };
            } catch (e) {
              results[command] = { error: String(e && e.message || e) };
            }
          }
          await report("result", Object.assign({ command: Number(command) }, results[command]));
        }
      } catch (e) {
        await new Promise(function (res) { setTimeout(res, 200); });
      }
    }
  })();
})();
"""

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>stand-in {title}</title>
<style>
html, body {{ margin: 0; height: 100%; background: #202830; color: #fff; font: 20px sans-serif; }}
a#big {{ display: block; width: 100%; height: 100%; color: #fff; }}
</style></head>
<body>{body}<script>{script}</script></body></html>
"""

MANIFEST = b'{"name":"Kestrova Poker","start_url":"/play"}'
PAYMENT_HOSTS = ["secure.xsolla.com", "sandbox-secure.xsolla.com", "www.paypal.com", "paypal.com",
                 "www.sandbox.paypal.com"]


class Site:
    """What the pages reported, and the knobs a test turns."""

    def __init__(self):
        self.lock = threading.Condition()
        self.events = []           # reports and requests, in arrival order
        self.commands = collections.defaultdict(collections.deque)  # page -> (number, source)
        self.sent = 0
        self.probe_gate = threading.Event()
        self.probe_gate.set()      # cleared: the probe waits until the test sets it
        self.payment_gate = threading.Event()
        self.payment_gate.set()    # cleared: payment pages wait until the test sets it
        self.held_gate = threading.Event()
        self.held_gate.set()       # cleared: /held pages wait until the test sets it
        self.play_gate = threading.Event()
        self.play_gate.set()       # cleared: the play page waits until the test sets it
        self.broken = collections.Counter()  # path -> how many more requests get a broken answer

    def reset(self):
        with self.lock:
            self.events.clear()
            self.commands.clear()
            self.broken.clear()
        self.probe_gate.set()
        self.payment_gate.set()
        self.held_gate.set()
        self.play_gate.set()

    def take_broken(self, path):
        with self.lock:
            if self.broken[path] <= 0:
                return False
            self.broken[path] -= 1
            return True

    def record(self, event):
        event["time"] = time.monotonic()
        with self.lock:
            self.events.append(event)
            self._acknowledge(event)
            self.lock.notify_all()

    def wait_for(self, predicate, timeout=30, what="condition"):
        """Waits until predicate(events) is truthy and returns its value."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                value = predicate(list(self.events))
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("stand-in site: timed out waiting for %s; events: %s"
                                         % (what, json.dumps(self.events, indent=1)[-4000:]))
                self.lock.wait(min(left, 0.5))

    def of_kind(self, kind, **match):
        with self.lock:
            return [e for e in self.events if e.get("kind") == kind
                    and all(e.get(k) == v for k, v in match.items())]

    def run(self, page, source):
        """Queues source for the page; returns the command's number, which its result names."""
        with self.lock:
            self.sent += 1
            self.commands[page].append((self.sent, source))
            self.lock.notify_all()
            return self.sent

    def next_command(self, page, timeout=1.0, still_asking=lambda: True):
        """The page's oldest command without a result: (number, source), or None. A poll the page
        gave up meanwhile takes none."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while not self.commands[page]:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return self.commands[page][0] if still_asking() else None

    def _acknowledge(self, event):
        """A command's result has come back: it is not sent again."""
        queue = self.commands.get(event.get("page"))
        if event.get("kind") == "result" and queue and queue[0][0] == event.get("command"):
            queue.popleft()


def page_html(title, body=""):
    return PAGE.format(title=title, body=body, script=PAGE_SCRIPT).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    site = None  # set on the server's subclass

    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        host = (self.headers.get("Host") or "").split(":")[0]
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        site = self.server.site
        if url.path == "/command":
            page = query.get("page", [""])[0]
            # A client that sends anything (its close) before our answer has gone.
            command = site.next_command(
                page, still_asking=lambda: not select.select([self.connection], [], [], 0)[0])
            if command is None:
                self._send(204)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/javascript; charset=utf-8")
            body = command[1].encode()
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.send_header("X-Command", str(command[0]))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                self.close_connection = True
            return
        site.record({"kind": "request", "host": host, "path": url.path, "query": url.query,
                     "target": self.path, "cookie": self.headers.get("Cookie")})
        if site.take_broken(url.path):
            # Not HTTP at all: the engine's load fails (a network error), and nothing retries it.
            self.wfile.write(b"NOT HTTP\r\n\r\n")
            self.close_connection = True
            return
        if host in PAYMENT_HOSTS:
            site.payment_gate.wait(60)
        if url.path == "/held":
            site.held_gate.wait(60)
        if url.path == "/play":
            site.play_gate.wait(60)
        if url.path == "/site.webmanifest":
            site.probe_gate.wait(60)
            self._send(200, MANIFEST, "application/manifest+json")
        elif url.path == "/favicon.ico":
            self._send(404, b"")
        elif url.path == "/blank-link":
            target = query.get("to", ["https://www.example-other.test/"])[0]
            body = '<a id="big" target="_blank" href="%s">open</a>' % target.replace('"', "&quot;")
            self._send(200, page_html(url.path, body))
        elif url.path == "/frames":
            # A site page with frames of other hosts and schemes; the first fills the top of the
            # window with a link that opens a new window.
            target = query.get("to", ["https://www.example-other.test/"])[0]
            click = "https://www.example-other.test/blank-link?to=" + urllib.parse.quote(target, safe="")
            frames = ['<iframe id="click" src="%s" style="position:fixed;left:0;top:0;'
                      'width:100%%;height:60%%;border:0"></iframe>' % html.escape(click)]
            for src in query.get("frame", []):
                frames.append('<iframe src="%s" style="width:40px;height:40px"></iframe>'
                              % html.escape(src))
            self._send(200, page_html(url.path, "".join(frames)))
        elif url.path == "/calls-up":
            # Calls the channel at once and tells its parent the answer under the frame's name (a
            # sandboxed frame can report nothing to the stand-in itself).
            script = ("window.webkit.messageHandlers.kestrova.postMessage('opener|open_url')"
                      ".then(function () { parent.postMessage(name + ': resolved', '*'); },"
                      " function (e) { parent.postMessage(name + ': ' + e.message, '*'); });")
            self._send(200, ("<!doctype html><script>%s</script>" % script).encode())
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query.get("to", ["/"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/download":
            # ?type=: a type the engine could show (text/csv, application/pdf) is still a file to
            # save when the server says "attachment". ?broken=1: the connection ends before the
            # promised length, and the download fails after its save question.
            self.send_response(200)
            body = b"[Desktop Entry]\nType=Application\nExec=sh -c 'echo planted'\n"
            self.send_header("Content-Type", query.get("type", ["application/octet-stream"])[0])
            name = query.get("name", ["planted.desktop"])[0]
            self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
            broken = query.get("broken") == ["1"]
            self.send_header("Content-Length", str(len(body) + (100000 if broken else 0)))
            self.end_headers()
            self.wfile.write(body)
            if broken:
                self.wfile.flush()
                self.close_connection = True
        else:
            # ?coop=VALUE: the page asks for a browsing context group of its own.
            self._send(200, page_html(url.path),
                       headers=[("Cross-Origin-Opener-Policy", v) for v in query.get("coop", [])])

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if urllib.parse.urlsplit(self.path).path == "/report":
            try:
                event = json.loads(body)
            except ValueError:
                event = {"kind": "bad-report"}
            event["host"] = (self.headers.get("Host") or "").split(":")[0]
            self.server.site.record(event)
        self._send(204)

    do_PUT = do_POST


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class StandIn:
    """Starts and stops the HTTPS server; the Site keeps its records across restarts."""

    def __init__(self, cert, key, site=None, port=443):
        self.site = site or Site()
        self.cert, self.key, self.port = cert, key, port
        self._server = None
        self._thread = None

    def start(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        self._server = Server(("127.0.0.1", self.port), Handler)
        self._server.site = self.site
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def stop(self):
        if self._server is not None:
            self.site.probe_gate.set()
            self.site.held_gate.set()
            self.site.play_gate.set()
            self._server.shutdown()
            self._server.server_close()
            self._thread.join(10)
            self._server = None
