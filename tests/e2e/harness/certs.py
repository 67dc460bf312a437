"""A throw-away certificate authority and one server certificate, made with openssl.

The authority is added to the system's trust inside the test namespace only,
so the client trusts the local server exactly as it trusts the real hosts:
no flag, setting or environment variable of the client is involved.
"""

import os
import subprocess

_OPENSSL_TIMEOUT = 60


def _openssl(*args, cwd):
    subprocess.run(("openssl",) + args, cwd=cwd, check=True, timeout=_OPENSSL_TIMEOUT,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class TestPki:
    """ca_cert, server_cert and server_key are file paths under `directory`."""

    def __init__(self, directory, hosts):
        self.directory = directory
        self.ca_cert = os.path.join(directory, "ca.crt")
        self.ca_key = os.path.join(directory, "ca.key")
        self.server_cert = os.path.join(directory, "server.crt")
        self.server_key = os.path.join(directory, "server.key")
        self.untrusted_cert = os.path.join(directory, "untrusted.crt")
        self.untrusted_key = os.path.join(directory, "untrusted.key")
        os.makedirs(directory, exist_ok=True)
        self._make(list(hosts))

    def _make(self, hosts):
        d = self.directory
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-nodes", "-keyout", self.ca_key, "-out", self.ca_cert, "-days", "3",
                 "-subj", "/O=Ovra Desktop tests/CN=Ovra Desktop e2e test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
        san = ",".join("DNS:" + h for h in hosts)
        with open(os.path.join(d, "server.ext"), "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=%s\n" % san)
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", self.server_key, "-out", "server.csr", "-subj",
                 "/CN=" + hosts[0], cwd=d)
        _openssl("x509", "-req", "-in", "server.csr", "-CA", self.ca_cert, "-CAkey",
                 self.ca_key, "-CAcreateserial", "-out", self.server_cert, "-days", "2",
                 "-extfile", "server.ext", cwd=d)
        # Same names, signed by nobody the system trusts: for hosts whose
        # certificate a test wants refused.
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-nodes", "-keyout", self.untrusted_key, "-out", self.untrusted_cert,
                 "-days", "2", "-subj", "/CN=" + hosts[0], "-addext", "subjectAltName=" + san,
                 cwd=d)

    def ca_pem(self):
        with open(self.ca_cert) as f:
            return f.read()

    def subject_hash(self):
        out = subprocess.run(("openssl", "x509", "-noout", "-subject_hash", "-in", self.ca_cert),
                             check=True, timeout=_OPENSSL_TIMEOUT, capture_output=True, text=True)
        return out.stdout.strip()
