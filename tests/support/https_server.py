#!/usr/bin/env python3
"""The tests' HTTPS and plain-HTTP server.

One `Site` (routes and the record of what arrived) is served by a `Server` on
two ports: TLS and plain HTTP. The end-to-end harness runs it in its own
process on ports 443 and 80 for the product's host names, with a site of its
own on top (tests/e2e/harness/sites.py); the unit tests start this file as a
program (tests/support/https_server.cpp):

    https_server.py --dir DIR [--files FILES]

which makes a certificate authority in DIR (DIR/ca.crt is what clients trust;
the server certificate names 127.0.0.1 and nothing else, so "localhost" is
refused), listens on two free ports of 127.0.0.1 and then writes
"TLS_PORT PLAIN_PORT" to DIR/port. It answers, in this order:

1. a route of DIR/routes.json, reread at every request, keyed by the request
   target as sent (path and query):
       {"/path": {"status": 200, "headers": [["Name", "value"]], "body": "...",
                  "repeat": 1, "endless": false}}
2. the generated paths:
       /files/NAME        the file FILES/NAME
       /sized/N           N bytes (byte i is i % 251), with Content-Length
       /unsized/N         the same without Content-Length (ends with the connection)
       /status/CODE       that status with a short body
       /broken/N/M        Content-Length N, but only M bytes, then the connection closes
       /headers           the request's Accept and User-Agent values, one per line
       /length/VALUE/N    "Content-Length: VALUE" (percent-decoded, as it stands), then N bytes
       /endless           bytes without end and without Content-Length, until the client leaves
3. 404 "not found".

Every request is written as one JSON line to DIR/requests.jsonl.

How a `Response` goes out: a Content-Length among its headers is sent in place
of the server's own, whatever it says, and the connection then ends after the
body; so does a body sent without length (send_length=False) or without end
(endless=True). chunked=True uses chunked transfer coding. The body goes out
`repeat` times over, in pieces of chunk_size bytes with chunk_delay seconds
between them, so that a download's progress can be observed. reset=True ends
the connection after the body with a reset (RST) instead of an orderly close.
"""

import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse

from pki import TestPki


class Response:
    """What a route answers; `headers` is a dict or a list of (name, value)
    pairs (a name may then stand more than once)."""

    def __init__(self, status=200, body=b"", headers=None, content_type=None,
                 send_length=True, chunked=False, chunk_size=65536, chunk_delay=0.0, reason=None,
                 repeat=1, endless=False, reset=False):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else bytes(body)
        headers = headers or {}
        self.headers = list(headers.items() if isinstance(headers, dict) else headers)
        self.content_type = content_type
        self.send_length = send_length
        self.chunked = chunked
        self.chunk_size = chunk_size
        self.chunk_delay = chunk_delay
        self.reason = reason
        self.repeat = repeat
        self.endless = endless
        self.reset = reset

    @classmethod
    def json(cls, value, status=200, **kw):
        body = value if isinstance(value, (bytes, str)) else json.dumps(value)
        return cls(status, body, content_type="application/json", **kw)

    @classmethod
    def redirect(cls, location, status=302):
        return cls(status, b"", headers={"Location": location})


class Request:
    """`headers` maps lower-cased names to the last value; `header_list` holds
    every header as sent."""

    def __init__(self, scheme, method, host, sni, raw_path, header_list, body, client):
        self.scheme = scheme
        self.method = method
        self.host = host
        self.sni = sni
        self.raw_path = raw_path
        parts = urllib.parse.urlsplit(raw_path)
        self.path = parts.path
        self.query_string = parts.query
        self.query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        self.header_list = header_list
        self.headers = {k.lower(): v for k, v in header_list}
        self.body = body
        self.client = client
        self.time = time.time()

    @property
    def url(self):
        return "%s://%s%s" % (self.scheme, self.host, self.raw_path)

    def to_json(self):
        return {"time": self.time, "scheme": self.scheme, "method": self.method,
                "host": self.host, "sni": self.sni, "path": self.raw_path,
                "headers": [[k, v] for k, v in self.header_list],
                "body_length": len(self.body)}

    def __repr__(self):
        return "Request(%s %s)" % (self.method, self.url)


def _pattern(n):
    return bytes(i % 251 for i in range(n))


def generated(request, files_dir=None):
    """The answer of a generated path (see the module's text), or None."""
    parts = request.path.strip("/").split("/")
    try:
        if parts[0] == "files" and len(parts) == 2 and files_dir:
            path = os.path.join(files_dir, parts[1])
            if not os.path.isfile(path):
                return Response(404, "no such file")
            with open(path, "rb") as f:
                return Response(200, f.read())
        if parts[0] == "sized" and len(parts) == 2:
            return Response(200, _pattern(int(parts[1])))
        if parts[0] == "unsized" and len(parts) == 2:
            return Response(200, _pattern(int(parts[1])), send_length=False)
        if parts[0] == "status" and len(parts) == 2:
            return Response(int(parts[1]), "status body")
        if parts[0] == "broken" and len(parts) == 3:
            return Response(200, _pattern(int(parts[2])), headers={"Content-Length": parts[1]})
        if parts[0] == "length" and len(parts) == 3:
            return Response(200, _pattern(int(parts[2])),
                            headers={"Content-Length": urllib.parse.unquote(parts[1])})
        if parts == ["endless"]:
            return Response(200, _pattern(251 * 256), endless=True)
        if parts == ["headers"]:
            values = [v for k, v in request.header_list if k.lower() == "accept"] + \
                [v for k, v in request.header_list if k.lower() == "user-agent"]
            return Response(200, "".join(v + "\n" for v in values))
    except ValueError:
        return None
    return None


def _file_route(spec):
    return Response(spec.get("status", 200), spec.get("body", ""), spec.get("headers", []),
                    repeat=spec.get("repeat", 1), endless=spec.get("endless", False))


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Idle keep-alive connections end after this, so no thread outlives a test
    # by much.
    timeout = 20
    server_version = "ovra-test"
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
        sni = getattr(self.connection, "test_sni", None)
        host = host or sni or ""
        request = Request(self.server.scheme, self.command, host, sni, self.path,
                          list(self.headers.items()), body, self.client_address[0])
        site.record(request)
        try:
            response = site.respond(request)
        except Exception as e:  # a broken test route must show up, not hang the client
            response = Response(500, "route failed: %r" % (e,), content_type="text/plain")
        try:
            self._send(response)
        except OSError:
            self.close_connection = True  # the client left, as a bounded one does

    def _send(self, r):
        self.send_response(r.status, r.reason)
        if r.content_type:
            self.send_header("Content-Type", r.content_type)
        for name, value in r.headers:
            self.send_header(name, value)
        head_only = self.command == "HEAD"
        no_body = r.status in (204, 304) or 100 <= r.status < 200
        own_length = not any(name.lower() == "content-length" for name, _ in r.headers)
        if no_body:
            pass
        elif r.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif own_length and r.send_length and not r.endless and not r.reset:
            self.send_header("Content-Length", str(len(r.body) * r.repeat))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if head_only or no_body:
            return
        if r.endless:
            piece = (r.body or b"x") * max(1, 65536 // max(1, len(r.body)))
            while True:
                self.wfile.write(piece)
        step = max(1, r.chunk_size)
        for copy in range(r.repeat):
            for start in range(0, len(r.body), step):
                piece = r.body[start:start + step]
                if r.chunked:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                else:
                    self.wfile.write(piece)
                self.wfile.flush()
                if r.chunk_delay and (start + step < len(r.body) or copy + 1 < r.repeat):
                    time.sleep(r.chunk_delay)
        if r.chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        if r.reset:
            # The bytes reach the client first; a reset that overtook them
            # would throw them away unread.
            time.sleep(0.3)
            # Linger zero: close() sends RST (and a TLS socket no close_notify).
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = _dispatch


class _HttpServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, port, site, tls_context):
        self.site = site
        self.scheme = "https" if tls_context else "http"
        self.tls_context = tls_context
        super().__init__((address, port), _Handler)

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

    def handle_error(self, request, client_address):
        # A connection that the client (or a response, on purpose) cut short
        # is not news; anything else is.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


class Site:
    """Routes and the record of requests, shared by both ports.

    What no route answers goes to `fallback(request)`: the generated paths
    when `generated` is set, else 404."""

    def __init__(self, log_path, routes_file=None, generated=False, files_dir=None):
        self._routes = {}
        self._requests = []
        self._tls_failures = []
        self._cond = threading.Condition()
        self._log = open(log_path, "a", buffering=1)
        self._routes_file = routes_file
        self._generated = generated
        self._files_dir = files_dir

    def close(self):
        self._log.close()

    def route(self, host, path, response, method=None):
        """host may be "*"; response is a Response or a callable(Request) -> Response."""
        with self._cond:
            self._routes[(host.lower(), path, method)] = response

    def serve_file(self, host, path, data, **kw):
        self.route(host, path, Response(200, data, **kw))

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
        if self._routes_file:
            try:
                with open(self._routes_file) as f:
                    spec = json.load(f).get(request.raw_path)
            except (OSError, ValueError):
                spec = None
            if spec is not None:
                return _file_route(spec)
        return None

    def respond(self, request):
        route = self._route_for(request)
        if route is not None:
            return route(request) if callable(route) else route
        return self.fallback(request)

    def fallback(self, request):
        found = generated(request, self._files_dir) if self._generated else None
        return found or Response(404, "not found", content_type="text/plain")

    def requests(self, path=None, host=None, scheme=None):
        with self._cond:
            return [r for r in self._requests if matches(r, path, host, scheme)]

    def tls_failures(self):
        with self._cond:
            return list(self._tls_failures)


def matches(r, path, host, scheme):
    return (path is None or r.path == path) and (host is None or r.host == host) and \
        (scheme is None or r.scheme == scheme)


class Server:
    """Both ports around one Site. A TLS client that names one of
    `untrusted_hosts` gets the `untrusted` (cert, key) pair instead."""

    def __init__(self, site, cert, key, untrusted=None, untrusted_hosts=(),
                 address="0.0.0.0", https_port=443, http_port=80):
        self.site = site
        self._untrusted_hosts = {h.lower() for h in untrusted_hosts}
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self._untrusted_ctx = None
        if untrusted:
            self._untrusted_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._untrusted_ctx.load_cert_chain(*untrusted)
        ctx.sni_callback = self._on_sni
        self._servers = [_HttpServer(address, https_port, site, ctx),
                         _HttpServer(address, http_port, site, None)]
        self._threads = []

    @property
    def https_port(self):
        return self._servers[0].server_address[1]

    @property
    def http_port(self):
        return self._servers[1].server_address[1]

    def _on_sni(self, sslsock, server_name, ctx):
        sslsock.test_sni = server_name
        if server_name and server_name.lower() in self._untrusted_hosts and self._untrusted_ctx:
            sslsock.context = self._untrusted_ctx
        return None

    def start(self):
        for s in self._servers:
            t = threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1},
                                 name="test-%s" % s.scheme, daemon=True)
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
        # route, requests, tls_failures, ... live on the Site.
        return getattr(self.site, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dir", required=True, help="certificates, routes, request log, port")
    parser.add_argument("--files", help="the folder served under /files/")
    args = parser.parse_args()
    pki = TestPki(args.dir, ips=["127.0.0.1"])
    site = Site(os.path.join(args.dir, "requests.jsonl"),
                routes_file=os.path.join(args.dir, "routes.json"), generated=True,
                files_dir=args.files)
    server = Server(site, pki.server_cert, pki.server_key, address="127.0.0.1",
                    https_port=0, http_port=0).start()
    port_tmp = os.path.join(args.dir, "port.tmp")
    with open(port_tmp, "w") as f:
        f.write("%d %d" % (server.https_port, server.http_port))
    os.rename(port_tmp, os.path.join(args.dir, "port"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
