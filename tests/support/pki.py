"""A throw-away certificate authority and the server certificates it signs, made with openssl.

The end-to-end sandbox adds the authority to the system's trust inside its
namespace, so the client trusts the local server exactly as it trusts the
real hosts; the unit tests hand its file to the HTTP client as the one CA to
trust.
"""

import os
import subprocess

_OPENSSL_TIMEOUT = 60


def _openssl(*args, cwd):
    subprocess.run(("openssl",) + args, cwd=cwd, check=True, timeout=_OPENSSL_TIMEOUT,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class TestPki:
    """ca_cert, server_cert and server_key are file paths under `directory`.

    The server certificate names `hosts` (DNS names) and `ips` (addresses),
    and nothing else: a client that reaches the server by another name must
    refuse it. With `untrusted=True` there is also untrusted_cert and
    untrusted_key: the same names, signed by nobody that anyone trusts.
    """

    __test__ = False  # not a pytest test class, whatever its name

    def __init__(self, directory, hosts=(), ips=(), untrusted=False):
        names = ["DNS:" + h for h in hosts] + ["IP:" + ip for ip in ips]
        if not names:
            raise ValueError("a server certificate needs a host name or an address")
        self.directory = directory
        self.ca_cert = os.path.join(directory, "ca.crt")
        self.ca_key = os.path.join(directory, "ca.key")
        self.server_cert = os.path.join(directory, "server.crt")
        self.server_key = os.path.join(directory, "server.key")
        self.untrusted_cert = os.path.join(directory, "untrusted.crt") if untrusted else None
        self.untrusted_key = os.path.join(directory, "untrusted.key") if untrusted else None
        os.makedirs(directory, exist_ok=True)
        self._make((list(hosts) + list(ips))[0], ",".join(names))

    def _make(self, common_name, san):
        d = self.directory
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-nodes", "-keyout", self.ca_key, "-out", self.ca_cert, "-days", "3",
                 "-subj", "/O=Ovra Desktop tests/CN=Ovra Desktop test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
        with open(os.path.join(d, "server.ext"), "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=%s\n" % san)
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", self.server_key, "-out", "server.csr", "-subj",
                 "/CN=" + common_name, cwd=d)
        _openssl("x509", "-req", "-in", "server.csr", "-CA", self.ca_cert, "-CAkey",
                 self.ca_key, "-CAcreateserial", "-out", self.server_cert, "-days", "2",
                 "-extfile", "server.ext", cwd=d)
        if self.untrusted_cert:
            _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                     "-nodes", "-keyout", self.untrusted_key, "-out", self.untrusted_cert,
                     "-days", "2", "-subj", "/CN=" + common_name,
                     "-addext", "subjectAltName=" + san, cwd=d)

    def ca_pem(self):
        with open(self.ca_cert) as f:
            return f.read()

    def subject_hash(self):
        out = subprocess.run(("openssl", "x509", "-noout", "-subject_hash", "-in", self.ca_cert),
                             check=True, timeout=_OPENSSL_TIMEOUT, capture_output=True, text=True)
        return out.stdout.strip()
