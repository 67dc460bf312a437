#!/usr/bin/env python3
"""A throwaway HTTPS server on 127.0.0.1 for the update check tests.

It makes its own certificate authority and a server certificate for
127.0.0.1 (not for "localhost"), then answers every GET from a route file
that the test rewrites between requests, and logs each request as one JSON
line. The same routes are served over plain HTTP on a second port, so that
a refused "http" address is refused for its scheme and not because the
other end speaks TLS. The chosen ports are written to a file, "PORT
PLAIN_PORT", once the server listens.

Route file: {"/path": {"status": 200, "headers": [["Name", "value"]], "body": "...",
                       "repeat": 1, "endless": false}}
"repeat" sends the body that many times over (with the whole length);
"endless" sends it again and again without a length until the client leaves.
A Content-Length among the route's headers is sent in place of the server's
own, whatever it says; the connection then ends after the body.
Unknown paths answer 404.
"""
import argparse
import http.server
import json
import os
import ssl
import subprocess
import threading


def make_certificates(directory):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=directory,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=Update Test CA", "-days", "2",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(directory, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\n"
                  "basicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    directory = args.dir
    make_certificates(directory)
    routes_path = os.path.join(directory, "routes.json")
    log_path = os.path.join(directory, "requests.jsonl")
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with log_lock, open(log_path, "a") as log:
                log.write(json.dumps({"path": self.path,
                                      "headers": [[k, v] for k, v in self.headers.items()]}) + "\n")
            try:
                with open(routes_path) as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path, {"status": 404, "body": "not found"})
            body = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", []):
                self.send_header(name, value)
            if route.get("status", 200) == 204:
                self.end_headers()
                return
            if route.get("endless"):
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                piece = (body or b"x") * max(1, 65536 // max(1, len(body)))
                try:
                    while True:
                        self.wfile.write(piece)
                except OSError:
                    return
            repeat = route.get("repeat", 1)
            if any(name.lower() == "content-length" for name, _ in route.get("headers", [])):
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body) * repeat))
            self.end_headers()
            try:
                for _ in range(repeat):
                    self.wfile.write(body)
            except OSError:
                pass  # the client stopped reading, as a bounded one does

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, "server.crt"),
                            os.path.join(directory, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    plain = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    port_tmp = os.path.join(directory, "port.tmp")
    with open(port_tmp, "w") as f:
        f.write("%d %d" % (server.server_address[1], plain.server_address[1]))
    os.rename(port_tmp, os.path.join(directory, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
