"""The local stand-in for the product's web hosts and its update host.

The tests' shared server (tests/support/https_server.py) answers on port 443
(TLS) and port 80 (plain HTTP) for every host name that the test hosts file
points at the loopback. The Host header (or, when it is missing, the TLS
server name) picks what is served:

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

import mimetypes
import os
import urllib.parse

from https_server import Response, Server, Site, matches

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


class ProductSite(Site):
    """The fixture sites, the pages' reports and the update host."""

    def __init__(self, fixtures_dir, log_path):
        super().__init__(log_path)
        self.fixtures_dir = fixtures_dir
        # No update unless a test offers one: "204 No Content" is the
        # manifest host's way of saying so.
        self.route(UPDATE_HOST, UPDATE_MANIFEST_PATH, Response(204))

    def fallback(self, request):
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

    def serve_update_manifest(self, value, status=200, **kw):
        """The answer of the update host's manifest address: a JSON value (or
        raw text/bytes), a status, or a whole Response."""
        if isinstance(value, Response):
            self.route(UPDATE_HOST, UPDATE_MANIFEST_PATH, value)
        else:
            self.route(UPDATE_HOST, UPDATE_MANIFEST_PATH, Response.json(value, status, **kw))

    # --- observation -------------------------------------------------------

    def wait_for_request(self, path, host=None, scheme=None, timeout=30, where=None):
        """The first request to `path` (and `host`, `scheme`) that also passes
        `where`; raises waiting.Timeout naming what did arrive."""

        def pick():
            for r in self._requests:
                if matches(r, path, host, scheme) and (where is None or where(r)):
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


def product_server(fixtures_dir, log_path, pki, untrusted_hosts):
    """The server on ports 443 and 80 for every test host; not yet started."""
    return Server(ProductSite(fixtures_dir, log_path), pki.server_cert, pki.server_key,
                  untrusted=(pki.untrusted_cert, pki.untrusted_key),
                  untrusted_hosts=untrusted_hosts)
