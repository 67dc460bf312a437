#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the install-step tests.

Usage: https_server.py ROOT. Makes a throwaway certificate authority and a
server certificate in ROOT (ca.pem is what clients trust), then prints the
port it listens on. Paths:

  /files/NAME         the file ROOT/files/NAME, with Content-Length
  /sized/N            N bytes (byte i is i % 251), with Content-Length
  /unsized/N          the same without Content-Length (ends when the connection closes)
  /status/CODE        that status with a short body
  /broken/N/M         Content-Length N, but only M bytes, then the connection closes
  /headers            the request's Accept and User-Agent values, one per line
  /length/VALUE/N     "Content-Length: VALUE" (percent-decoded, as it stands), then N bytes
  /endless            bytes without end and without Content-Length, until the client leaves
"""
import http.server
import os
import urllib.parse
import ssl
import subprocess
import sys

ROOT = sys.argv[1]


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, cwd=ROOT,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates():
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-subj", "/CN=Ovra test CA", "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(ROOT, "san.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem")


def pattern(n):
    return bytes(i % 251 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    # HTTP/1.0: each response ends with the connection, so a body without
    # Content-Length is still well delimited.
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def body(self, status, data, length=True):
        self.send_response(status)
        if length:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if parts[0] == "files" and len(parts) == 2:
            path = os.path.join(ROOT, "files", parts[1])
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    self.body(200, f.read())
                return
            self.body(404, b"no such file")
        elif parts[0] == "sized":
            self.body(200, pattern(int(parts[1])))
        elif parts[0] == "unsized":
            self.body(200, pattern(int(parts[1])), length=False)
        elif parts[0] == "status":
            self.body(int(parts[1]), b"status body")
        elif parts[0] == "broken":
            self.send_response(200)
            self.send_header("Content-Length", parts[1])
            self.end_headers()
            self.wfile.write(pattern(int(parts[2])))
            self.wfile.flush()
            self.connection.shutdown(2)
        elif parts[0] == "length" and len(parts) == 3:
            self.send_response(200)
            self.send_header("Content-Length", urllib.parse.unquote(parts[1]))
            self.end_headers()
            try:
                self.wfile.write(pattern(int(parts[2])))
            except OSError:
                pass  # refused by the client before the body
        elif parts[0] == "endless":
            self.send_response(200)
            self.end_headers()
            piece = pattern(251 * 256)
            try:
                while True:
                    self.wfile.write(piece)
            except OSError:
                pass  # the client stopped at its bound
        elif parts[0] == "headers":
            lines = self.headers.get_all("Accept", []) + self.headers.get_all("User-Agent", [])
            self.body(200, "".join(v + "\n" for v in lines).encode())
        else:
            self.body(404, b"unknown path")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a connection cut on purpose (/broken) is not news


def main():
    make_certificates()
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(ROOT, "server.pem"), os.path.join(ROOT, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
