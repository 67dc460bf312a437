"""The local stand-in for the product's web hosts and its update host.

One server answers on port 443 (TLS) and port 80 (plain HTTP) for every host
name that the test hosts file points at the loopback. The Host header (or, when
it is missing, the TLS server name) picks what is served:

1. a route that the test set for that host and path (`route`, `serve_file`,
   `serve_update_manifest`), or for any host ("*");
2. `/__report` on any host: the page's way to tell the test something; the
   message lands in `reports()`;
3. `/__e2e.js` on any host: the shared page driver (fixtures/common/e2e.js);
4. the host's fixture folder fixtures/sites/<host>/, or fixtures/sites/_any/
   for hosts without one; "/", folder paths and page paths without a file of
   their own serve the folder's index.html.

Every request is recorded (`requests`, `wait_for_request`) and written as one
JSON line to the request log file.
"""

import http.server
import json
import mimetypes
import os
import socketserver
import ssl
import threading
import time
import urllib.parse

from . import waiting

UPDATE_HOST = "files.ovrastatic.net"
UPDATE_MANIFEST_PATH = "/ovra-hq/desktop-releases/main/latest.json"

_CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".txt": "text/plain; charset=utf-8",
}


class Response:
    """What a route answers.

    send_length=False leaves out Content-Length and ends the body by closing
    the connection; chunked=True uses chunked transfer coding instead. The
    body goes out in pieces of chunk_size bytes with chunk_delay seconds
    between them, so that a download's progress can be observed.
    """

    def __init__(self, status=200, body=b"", headers=None, content_type=None,
                 send_length=True, chunked=False, chunk_size=65536, chunk_delay=0.0, reason=None):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else bytes(body)
        self.headers = list((headers or {}).items())
        self.content_type = content_type
        self.send_length = send_length
        self.chunked = chunked
        self.chunk_size = chunk_size
        self.chunk_delay = chunk_delay
        self.reason = reason

    @classmethod
    def json(cls, value, status=200, **kw):
        body = value if isinstance(value, (bytes, str)) else json.dumps(value)
        return cls(status, body, content_type="application/json", **kw)

    @classmethod
    def redirect(cls, location, status=302):
        return cls(status, b"", headers={"Location": location})


class Request:
    def __init__(self, scheme, method, host, sni, raw_path, headers, body, client):
        self.scheme = scheme
        self.method = method
        self.host = host
        self.sni = sni
        self.raw_path = raw_path
        parts = urllib.parse.urlsplit(raw_path)
        self.path = parts.path
        self.query_string = parts.query
        self.query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        self.headers = headers
        self.body = body
        self.client = client
        self.time = time.time()

    @property
    def url(self):
        return "%s://%s%s" % (self.scheme, self.host, self.raw_path)

    def to_json(self):
        return {"time": self.time, "scheme": self.scheme, "method": self.method,
                "host": self.host, "sni": self.sni, "path": self.raw_path,
                "headers": self.headers, "body_length": len(self.body)}

    def __repr__(self):
        return "Request(%s %s)" % (self.method, self.url)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Idle keep-alive connections end after this, so no thread outlives a test
    # by much.
    timeout = 20
    server_version = "ovra-e2e"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    def _dispatch(self):
        site = self.server.site
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        host = (self.headers.get("Host") or "").lower()
        if host.startswith("["):
            host = host[: host.find("]") + 1]
        elif ":" in host:
            host = host.rsplit(":", 1)[0]
        sni = getattr(self.connection, "e2e_sni", None)
        host = host or sni or ""
        request = Request(self.server.scheme, self.command, host, sni, self.path,
                          {k.lower(): v for k, v in self.headers.items()}, body,
                          self.client_address[0])
        site.record(request)
        try:
            response = site.respond(request)
        except Exception as e:  # a broken test route must show up, not hang the page
            response = Response(500, "route failed: %r" % (e,), content_type="text/plain")
        self._send(response)

    def _send(self, r):
        self.send_response(r.status, r.reason)
        if r.content_type:
            self.send_header("Content-Type", r.content_type)
        for name, value in r.headers:
            self.send_header(name, value)
        head_only = self.command == "HEAD"
        no_body = r.status in (204, 304) or 100 <= r.status < 200
        if r.chunked and not no_body:
            self.send_header("Transfer-Encoding", "chunked")
        elif r.send_length or no_body:
            self.send_header("Content-Length", str(0 if no_body else len(r.body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if head_only or no_body:
            return
        step = max(1, r.chunk_size)
        for start in range(0, len(r.body), step):
            piece = r.body[start:start + step]
            if r.chunked:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            else:
                self.wfile.write(piece)
            self.wfile.flush()
            if r.chunk_delay and start + step < len(r.body):
                time.sleep(r.chunk_delay)
        if r.chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = _dispatch


class _HttpServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, port, site, tls_context):
        self.site = site
        self.scheme = "https" if tls_context else "http"
        self.tls_context = tls_context
        super().__init__(("0.0.0.0", port), _Handler)

    def finish_request(self, request, client_address):
        # The handshake runs here, on the connection's own thread, so a client
        # that stalls or refuses the certificate holds up nobody else.
        if self.tls_context is not None:
            request.settimeout(20)
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                self.site.record_tls_failure(client_address[0], str(e))
                return
        super().finish_request(request, client_address)


class Site:
    """Routes, fixtures and the request record shared by both ports."""

    def __init__(self, fixtures_dir, log_path):
        self.fixtures_dir = fixtures_dir
        self._routes = {}
        self._requests = []
        self._tls_failures = []
        self._cond = threading.Condition()
        self._log = open(log_path, "a", buffering=1)
        # No update unless a test offers one: "204 No Content" is the
        # manifest host's way of saying so.
        self.route(UPDATE_HOST, UPDATE_MANIFEST_PATH, Response(204))

    def close(self):
        self._log.close()

    def route(self, host, path, response, method=None):
        """host may be "*"; response is a Response or a callable(Request) -> Response."""
        with self._cond:
            self._routes[(host.lower(), path, method)] = response

    def record(self, request):
        with self._cond:
            self._requests.append(request)
            self._log.write(json.dumps(request.to_json()) + "\n")
            self._cond.notify_all()

    def record_tls_failure(self, client, error):
        with self._cond:
            self._tls_failures.append((time.time(), client, error))
            self._log.write(json.dumps({"time": time.time(), "tls_failure": error}) + "\n")
            self._cond.notify_all()

    def _route_for(self, request):
        with self._cond:
            for key in ((request.host, request.path, request.method),
                        (request.host, request.path, None),
                        ("*", request.path, request.method), ("*", request.path, None)):
                if key in self._routes:
                    return self._routes[key]
        return None

    def respond(self, request):
        route = self._route_for(request)
        if route is not None:
            return route(request) if callable(route) else route
        if request.path == "/__report":
            return Response(204, headers={"Access-Control-Allow-Origin": "*",
                                          "Cache-Control": "no-store"})
        if request.path == "/__e2e.js":
            return self._file(os.path.join(self.fixtures_dir, "common", "e2e.js"))
        return self._static(request)

    def _static(self, request):
        sites = os.path.join(self.fixtures_dir, "sites")
        folder = os.path.join(sites, request.host)
        if not request.host or "/" in request.host or request.host.startswith(".") \
                or not os.path.isdir(folder):
            folder = os.path.join(sites, "_any")
        rel = urllib.parse.unquote(request.path).lstrip("/")
        path = os.path.realpath(os.path.join(folder, rel))
        if not path.startswith(os.path.realpath(folder)):
            return Response(404, "not found", content_type="text/plain")
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        elif not os.path.exists(path) and os.path.splitext(path)[1] in ("", ".html"):
            # Any page address of a host shows its home page, so tests can
            # tell pages apart by address without a fixture file for each.
            path = os.path.join(folder, "index.html")
        return self._file(path)

    @staticmethod
    def _file(path):
        if not os.path.isfile(path):
            return Response(404, "not found", content_type="text/plain")
        with open(path, "rb") as f:
            data = f.read()
        ext = os.path.splitext(path)[1]
        ctype = _CONTENT_TYPES.get(ext) or mimetypes.guess_type(path)[0] or \
            "application/octet-stream"
        return Response(200, data, content_type=ctype, headers={"Cache-Control": "no-store"})

    # --- observation -------------------------------------------------------

    def requests(self, path=None, host=None, scheme=None):
        with self._cond:
            return [r for r in self._requests if _matches(r, path, host, scheme)]

    def tls_failures(self):
        with self._cond:
            return list(self._tls_failures)

    def wait_for_request(self, path, host=None, scheme=None, timeout=30, where=None):
        """The first request to `path` (and `host`, `scheme`) that also passes
        `where`; raises waiting.Timeout naming what did arrive."""

        def pick():
            for r in self._requests:
                if _matches(r, path, host, scheme) and (where is None or where(r)):
                    return r
            return None

        return waiting.wait_on(self._cond, pick, timeout,
                               lambda: "no request for %s%s; seen: %s" % (
                                   host or "*", path,
                                   ", ".join(r.method + " " + r.url for r in self._requests)
                                   or "none"))

    def reports(self):
        """Messages that pages sent through /__report, in order of arrival."""
        return [r.query.get("msg", r.body.decode("utf-8", "replace"))
                for r in self.requests(path="/__report")]

    def wait_for_report(self, match, timeout=30):
        """The first report equal to `match`, or starting with it when it ends
        in "*"; or the first for which the callable `match` holds."""
        if callable(match):
            test = match
        elif match.endswith("*"):
            test = lambda m: m.startswith(match[:-1])
        else:
            test = lambda m: m == match

        def pick():
            for r in self._requests:
                if r.path == "/__report":
                    msg = r.query.get("msg", r.body.decode("utf-8", "replace"))
                    if test(msg):
                        return msg
            return None

        return waiting.wait_on(self._cond, pick, timeout,
                               lambda: "no report matching %r; reports: %r" % (
                                   match, self.reports()))


def _matches(r, path, host, scheme):
    return (path is None or r.path == path) and (host is None or r.host == host) and \
        (scheme is None or r.scheme == scheme)


class Server:
    """Both ports of the local server around one Site."""

    def __init__(self, fixtures_dir, log_path, cert, key, untrusted=None, untrusted_hosts=(),
                 https_port=443, http_port=80):
        self.site = Site(fixtures_dir, log_path)
        self._untrusted_hosts = {h.lower() for h in untrusted_hosts}
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self._untrusted_ctx = None
        if untrusted:
            self._untrusted_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._untrusted_ctx.load_cert_chain(*untrusted)
        ctx.sni_callback = self._on_sni
        self._servers = [_HttpServer(https_port, self.site, ctx),
                         _HttpServer(http_port, self.site, None)]
        self._threads = []

    def _on_sni(self, sslsock, server_name, ctx):
        sslsock.e2e_sni = server_name
        if server_name and server_name.lower() in self._untrusted_hosts and self._untrusted_ctx:
            sslsock.context = self._untrusted_ctx
        return None

    def start(self):
        for s in self._servers:
            t = threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1},
                                 name="e2e-%s" % s.scheme, daemon=True)
            t.start()
            self._threads.append(t)
        return self

    def stop(self):
        for s in self._servers:
            s.shutdown()
            s.server_close()
        for t in self._threads:
            t.join(5)
        self.site.close()

    def __getattr__(self, name):
        # route, requests, wait_for_request, reports, ... live on the Site.
        return getattr(self.site, name)

    def serve_file(self, host, path, data, **kw):
        self.site.route(host, path, Response(200, data, **kw))

    def serve_update_manifest(self, value, status=200, **kw):
        """The answer of the update host's manifest address: a JSON value (or
        raw text/bytes), a status, or a whole Response."""
        if isinstance(value, Response):
            self.site.route(UPDATE_HOST, UPDATE_MANIFEST_PATH, value)
        else:
            self.site.route(UPDATE_HOST, UPDATE_MANIFEST_PATH, Response.json(value, status, **kw))

