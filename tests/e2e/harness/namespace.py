"""The private world that the whole end-to-end run lives in.

The runner re-executes itself as the first process of fresh mount, network and
PID namespaces (`unshare --mount --net --pid --fork --kill-child`). There the
loopback is the only network; the product's real host names point at it
through a hosts file laid over /etc/hosts; and a test certificate authority
joins the system's trust, laid over /etc/ssl/certs, where every TLS stack of
the client looks on Debian:

- GnuTLS (through glib-networking, used by WebKitGTK's network process) reads
  its system trust from /etc/ssl/certs/ca-certificates.crt;
- libcurl built on OpenSSL reads the CA file /etc/ssl/certs/ca-certificates.crt
  and the CA path /etc/ssl/certs (hashed names), which /usr/lib/ssl/certs
  also points to.

Nothing of this reaches the machine outside: the mounts vanish with the mount
namespace, and when the first process ends the kernel ends every other process
of the PID namespace.
"""

import os
import shutil
import signal
import subprocess
import sys

from pki import TestPki

ENV_FLAG = "OVRA_E2E_IN_SANDBOX"
STATE_DIR = "/tmp/ovra-e2e"

# The product's hosts, the update host, and hosts that stand for the rest of
# the web. All of them resolve to the loopback; the server certificate names
# every one of them.
PRODUCT_HOSTS = ["app.getovra.com", "other.getovra.com", "deep.sub.getovra.com"]
UPDATE_HOSTS = ["files.ovrastatic.net"]
FOREIGN_HOSTS = ["evil.example", "foreign.example", "getovra.com", "notgetovra.com",
                 "app.getovra.com.evil.example"]
# Served with a certificate that no trusted authority signed.
UNTRUSTED_HOSTS = ["untrusted.example"]
ALL_HOSTS = PRODUCT_HOSTS + UPDATE_HOSTS + FOREIGN_HOSTS + UNTRUSTED_HOSTS


def unshare_command(argv):
    return ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child",
            "--mount-proc", "--"] + argv


def inside():
    return os.environ.get(ENV_FLAG) == "1" and os.getpid() == 1


def reexec(script, argv, timeout=None, name=None):
    """Runs `script` with `argv` again as the first process of new namespaces,
    where inside() holds, and returns its exit code. When this process is
    stopped (or the run outlasts `timeout` seconds), the sandbox goes with it:
    the namespace's first process dies with `unshare`, and the kernel ends the
    rest."""
    env = dict(os.environ)
    env[ENV_FLAG] = "1"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    child = subprocess.Popen(unshare_command([sys.executable, os.path.abspath(script)] + argv),
                             env=env, stdin=subprocess.DEVNULL)

    def stop(signum, frame):
        child.kill()
        child.wait()
        sys.exit(128 + signum)

    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, stop)
    try:
        return child.wait(timeout)
    except subprocess.TimeoutExpired:
        print("%s: the run exceeded %.0f s and was stopped" % (name or script, timeout),
              flush=True)
        child.kill()
        child.wait()
        return 1


def _run(*argv):
    subprocess.run(argv, check=True, timeout=30, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _bind(source, target):
    _run("mount", "--bind", source, target)


class World:
    """What prepare() set up: the PKI and the paths the tests may read."""

    def __init__(self, pki, hosts_file):
        self.pki = pki
        self.hosts_file = hosts_file


def _tmp_tops(paths):
    """The entries right below /tmp that hold any of `paths` (a checkout or a
    build tree may well live there)."""
    tops = set()
    for path in paths:
        real = os.path.realpath(path)
        if real.startswith("/tmp/"):
            tops.add(real[len("/tmp/"):].split("/", 1)[0])
    return sorted(tops)


def _private_tmp(keep):
    """Mounts an empty /tmp and binds back the entries of the old one that
    hold `keep`. The old /tmp stays reachable through an open descriptor
    while the new one covers it."""
    tops = _tmp_tops(keep)
    old = os.open("/tmp", os.O_RDONLY | os.O_DIRECTORY)
    try:
        _run("mount", "-t", "tmpfs", "-o", "mode=1777,size=2g", "tmpfs", "/tmp")
        for top in tops:
            target = os.path.join("/tmp", top)
            source = "/proc/self/fd/%d/%s" % (old, top)
            if not os.path.lexists(source):
                continue
            if os.path.isdir(source):
                os.makedirs(target, exist_ok=True)
            else:
                open(target, "a").close()
            # --no-canonicalize: resolved, the descriptor path would name the new /tmp.
            subprocess.run(["mount", "--no-canonicalize", "--rbind", source, target],
                           check=True, timeout=30, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, pass_fds=(old,))
    finally:
        os.close(old)


def prepare(keep=()):
    """Sets up the namespace; call once, as its first process, before any test.
    `keep`: paths that must stay reachable (sources, binaries, artifacts)."""
    _run("mount", "--make-rprivate", "/")
    _run("ip", "link", "set", "lo", "up")
    # With only 127.0.0.1 on lo, glibc's AI_ADDRCONFIG treats the machine as
    # having no IPv4 address and skips A look-ups; a second loopback address
    # counts as a configured one.
    _run("ip", "addr", "add", "127.0.0.2/8", "dev", "lo")
    # A private /tmp: display sockets and lock files, the session bus, the
    # client's temporary files and every test's home stay inside the run.
    _private_tmp(keep)
    os.makedirs(STATE_DIR, exist_ok=True)

    pki = TestPki(os.path.join(STATE_DIR, "pki"), ALL_HOSTS + ["*.getovra.com"], untrusted=True)

    hosts_file = os.path.join(STATE_DIR, "hosts")
    with open(hosts_file, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n")
        for host in ALL_HOSTS:
            f.write("127.0.0.1 %s\n" % host)
    _bind(hosts_file, "/etc/hosts")

    # Any name outside the hosts file fails at once instead of waiting for a
    # name server that cannot be reached.
    resolv = os.path.join(STATE_DIR, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
    _bind(resolv, "/etc/resolv.conf")

    certs = os.path.join(STATE_DIR, "certs")
    shutil.copytree("/etc/ssl/certs", certs, symlinks=True)
    ca_pem = pki.ca_pem()
    with open(os.path.join(certs, "ca-certificates.crt"), "a") as f:
        f.write("\n" + ca_pem)
    with open(os.path.join(certs, "ovra-e2e-test-ca.pem"), "w") as f:
        f.write(ca_pem)
    index = 0
    while os.path.lexists(os.path.join(certs, "%s.%d" % (pki.subject_hash(), index))):
        index += 1
    os.symlink("ovra-e2e-test-ca.pem", os.path.join(certs, "%s.%d" % (pki.subject_hash(), index)))
    _bind(certs, "/etc/ssl/certs")
    return World(pki, hosts_file)
