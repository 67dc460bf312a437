"""Self-update of the client's test build: the update check at start-up, the
confirmation dialog, the release download with its progress lines, the
signature check against the tests' own update key (tests/fixtures/update_key)
and the installer start, which ends the client.

Releases are made here: a zip archive holding a small shell script named like
an installer, which records the command line it was started with, signed with
minisign and the tests' secret key. Each client gets a temporary folder of its
own (TMPDIR), so that "nothing was written" can be seen.
"""

import base64
import io
import os
import re
import socket
import stat
import subprocess
import threading
import time
import zipfile

import pytest

from harness import waiting
from harness.sites import UPDATE_HOST, UPDATE_MANIFEST_PATH, Response

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_DIR = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "fixtures", "update_key")
SECRET_KEY = os.path.join(KEY_DIR, "test.key")

MANIFEST_URL = "https://%s%s" % (UPDATE_HOST, UPDATE_MANIFEST_PATH)
RELEASE_PATH = "/ovra-hq/desktop-releases/main/Ovra_0.2.0_x64-setup.zip"
RELEASE_URL = "https://%s%s" % (UPDATE_HOST, RELEASE_PATH)
RESET_PATH = "/reset/Ovra_0.2.0_x64-setup.zip"
ENDLESS_PATH = "/endless/Ovra_0.2.0_x64-setup.zip"
# The entry under the less specific platform key: this client must never take it.
FALLBACK_PATH = "/ovra-hq/desktop-releases/main/Ovra_0.2.0_x64-fallback.zip"

DIALOG_TITLE = "Atualização disponível"
FAILURE_PREFIX = "Erro ao verificar atualizações: "
REFUSED_LINE = "Usuário recusou a atualização"
FINISHED_LINE = "Download concluído, preparando instalação..."
PROGRESS = re.compile(r"^Baixando (\d+) de (Some\((\d+)\)|None) bytes$")
UPDATER_DIR = re.compile(r"^Ovra-0\.2\.0-updater-[A-Za-z0-9]{6}$")
INSTALLER_NAME = "ovra-setup.exe"
PADDING_NAME = "payload.bin"


# --- releases ----------------------------------------------------------------

def sign(data, folder):
    """The manifest form of a minisign signature of `data`: the base64 of the
    whole signature file (prehashed, by the tests' key)."""
    release = os.path.join(folder, "release-to-sign")
    with open(release, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-W", "-s", SECRET_KEY, "-m", release, "-x",
                    release + ".minisig"], check=True, stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=waiting.scaled(30))
    with open(release + ".minisig", "rb") as f:
        text = f.read()
    os.unlink(release)
    os.unlink(release + ".minisig")
    return base64.b64encode(text).decode()


def installer_release(record_path, padding=5 * 1024 * 1024 // 2):
    """A zip release whose installer is a script that writes its command line,
    one argument a line (its own path first), to `record_path`. The stored
    padding entry makes the download long enough for several chunks
    (the client reports one per MiB)."""
    script = ("#!/bin/sh\nprintf '%%s\\n' \"$0\" \"$@\" > '%s.part' && mv '%s.part' '%s'\n"
              % (record_path, record_path, record_path))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo(PADDING_NAME), os.urandom(padding),
                   compress_type=zipfile.ZIP_STORED)
        info = zipfile.ZipInfo(INSTALLER_NAME)
        info.external_attr = (stat.S_IFREG | 0o755) << 16
        z.writestr(info, script, compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


def manifest(version, signature="c2lnbmF0dXJl", url=RELEASE_URL, platforms=None):
    if platforms is None:
        platforms = {
            "windows-x86_64": {"url": "https://%s%s" % (UPDATE_HOST, FALLBACK_PATH),
                               "signature": signature},
            "windows-x86_64-nsis": {"url": url, "signature": signature},
        }
    return {"version": version, "notes": "e2e release", "pub_date": "2025-01-02T03:04:05Z",
            "platforms": platforms}


# --- observation ---------------------------------------------------------------

def update_lines(client):
    out = [line for line in client.stdout if line.startswith(("Atualização", "Usuário",
                                                              "Baixando", "Download"))]
    return out + failure_lines(client)


def failure_lines(client):
    return [line for line in client.stderr if line.startswith(FAILURE_PREFIX)]


def progress(client):
    """(downloaded, total text) of every progress line, in order."""
    found = []
    for line in client.stdout:
        if line.startswith("Baixando"):
            m = PROGRESS.match(line)
            assert m, "malformed progress line %r" % line
            found.append((int(m.group(1)), m.group(2)))
    return found


def settle():
    time.sleep(waiting.scaled(2))


class Client:
    """The test build started with a temporary folder of its own, its main
    window shown and its page loaded."""

    def __init__(self, sandbox, test_client, args=(), env=None):
        self.sandbox = sandbox
        self.tmp = os.path.join(sandbox.work_dir, "client-tmp")
        os.makedirs(self.tmp, exist_ok=True)
        self.process = test_client(args=args, env=dict(env or {}, TMPDIR=self.tmp))
        [self.window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
        sandbox.server.wait_for_report("load https://app.getovra.com/", timeout=60)

    def written(self):
        return sorted(os.listdir(self.tmp))

    def peak_memory_mib(self):
        """The client process's peak resident memory so far (VmHWM)."""
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
        raise AssertionError("no VmHWM for the client")

    def dialog(self, timeout=60):
        [dialog] = self.sandbox.wait_for_windows(1, title=DIALOG_TITLE, timeout=timeout)
        return dialog

    def assert_page_responds(self):
        """A real click on the main window, away from any dialog, reaches its page."""
        w = self.window
        x, y = w.width - 120, w.height - 90
        for d in self.sandbox.windows(title=DIALOG_TITLE):
            assert not (d.x <= w.x + x < d.x + d.width and d.y <= w.y + y < d.y + d.height)
        before = len(self.sandbox.server.reports())
        self.sandbox.click(w, x, y)
        waiting.wait_until(lambda: any(r.startswith("click ")
                                       for r in self.sandbox.server.reports()[before:]),
                           30, lambda: "the page did not report the click; reports: %r"
                           % self.sandbox.server.reports())


# The dialog's buttons share its bottom row: "Depois" on the left half,
# "Atualizar" (the default) on the right.
def click_button(sandbox, dialog, label):
    x = dialog.width // 4 if label == "Depois" else dialog.width * 3 // 4
    sandbox.click(dialog, x, dialog.height - 22)


# --- the check -----------------------------------------------------------------

FALLBACK_KEYS_TEXT = ("None of the fallback platforms `[\"windows-x86_64-nsis\", "
                      "\"windows-x86_64\"]` were found in the response `platforms` object")


@pytest.mark.parametrize("answer, failure", [
    pytest.param(Response.json(manifest("0.1.8")), None, id="same-version"),
    pytest.param(Response.json(manifest("v0.1.0")), None, id="older-version"),
    pytest.param(Response(204), None, id="no-content"),
    pytest.param(Response(404, "not here", content_type="text/plain"),
                 FAILURE_PREFIX + "Could not fetch a valid release JSON from the remote",
                 id="not-found"),
    pytest.param(Response(200, "<!doctype html><title>Oops</title><p>maintenance</p>",
                          content_type="text/html"),
                 lambda line: MANIFEST_URL in line, id="html-body"),
    pytest.param(Response.json(manifest("0.1.0", platforms={
        "linux-x86_64": {"url": RELEASE_URL, "signature": "c2ln"}})),
        FAILURE_PREFIX + FALLBACK_KEYS_TEXT, id="no-entry-for-this-client"),
])
def test_check_without_a_newer_release_shows_no_dialog(sandbox, test_client, answer, failure):
    sandbox.server.serve_update_manifest(answer)
    client = Client(sandbox, test_client)
    sandbox.server.wait_for_request(UPDATE_MANIFEST_PATH, host=UPDATE_HOST, timeout=60)
    if failure is not None:
        client.process.wait_for_stderr(lambda line: line.startswith(FAILURE_PREFIX), 30)
    settle()

    lines = update_lines(client.process)
    if failure is None:
        assert lines == []
    elif callable(failure):
        assert len(lines) == 1 and failure(lines[0]), lines
    else:
        assert lines == [failure]
    assert sandbox.windows(title=DIALOG_TITLE) == []
    assert len(sandbox.server.requests(UPDATE_MANIFEST_PATH, host=UPDATE_HOST)) == 1
    assert sandbox.server.requests(RELEASE_PATH) == []
    assert client.written() == []
    assert client.process.running()


# --- the dialog ----------------------------------------------------------------

def _refuse_with_escape(sandbox, dialog):
    sandbox.key(dialog, "Escape")


def _refuse_with_button(sandbox, dialog):
    click_button(sandbox, dialog, "Depois")


def _refuse_with_close(sandbox, dialog):
    sandbox.close_window(dialog)


@pytest.mark.parametrize("refuse", [
    pytest.param(_refuse_with_escape, id="escape"),
    pytest.param(_refuse_with_button, id="depois"),
    pytest.param(_refuse_with_close, id="close-button"),
])
def test_newer_release_is_offered_and_can_be_refused(sandbox, test_client, refuse):
    sandbox.server.serve_update_manifest(manifest("v0.2.0", signature=sign(b"x",
                                                                          sandbox.work_dir)))
    client = Client(sandbox, test_client)

    client.process.wait_for_stdout("Atualização disponível: 0.2.0", 60)
    dialog = client.dialog()
    sandbox.screenshot("update-dialog", window=dialog)
    sandbox.screenshot("update-dialog-screen")
    # The dialog has no owner: the main window keeps working while it is open.
    client.assert_page_responds()
    assert [d.xid for d in sandbox.windows(title=DIALOG_TITLE)] == [dialog.xid]

    refuse(sandbox, dialog)

    client.process.wait_for_stdout(REFUSED_LINE, 30)
    waiting.wait_until(lambda: sandbox.windows(title=DIALOG_TITLE) == [], 30,
                       lambda: "the dialog is still open: %r" % sandbox.windows())
    settle()
    assert update_lines(client.process) == ["Atualização disponível: 0.2.0", REFUSED_LINE]
    assert sandbox.server.requests(RELEASE_PATH) == []
    assert client.written() == []
    assert client.process.running()
    client.assert_page_responds()


# --- the accepted update ---------------------------------------------------------

def _accept_with_enter(sandbox, dialog):
    sandbox.key(dialog, "Return")


def _accept_with_button(sandbox, dialog):
    click_button(sandbox, dialog, "Atualizar")


@pytest.mark.parametrize("accept, shape, with_total", [
    pytest.param(_accept_with_enter, dict(send_length=True), True, id="enter-with-length"),
    pytest.param(_accept_with_button, dict(send_length=False), False,
                 id="atualizar-without-length"),
    pytest.param(_accept_with_enter, dict(chunked=True), False, id="enter-chunked"),
])
def test_accepted_update_is_downloaded_verified_and_started(sandbox, test_client, accept,
                                                            shape, with_total):
    record = os.path.join(sandbox.work_dir, "installer-command-line")
    release = installer_release(record)
    sandbox.server.serve_update_manifest(manifest("0.2.0", sign(release, sandbox.work_dir)))
    sandbox.server.route(UPDATE_HOST, RELEASE_PATH,
                         Response(200, release, content_type="application/octet-stream",
                                  chunk_size=32 * 1024, chunk_delay=0.01, **shape))
    client = Client(sandbox, test_client, args=("alpha",))

    accept(sandbox, client.dialog())

    assert client.process.wait_exit(60) == 0
    waiting.wait_until(lambda: os.path.exists(record), 30,
                       lambda: "the installer was not started; written: %r" % client.written())

    # The console: the offer, one progress line per chunk with a growing count
    # that ends at the release's size, then the hand-over to the installer.
    out = update_lines(client.process)
    assert out[0] == "Atualização disponível: 0.2.0" and out[-1] == FINISHED_LINE, out
    assert all(line.startswith("Baixando") for line in out[1:-1]), out
    seen = progress(client.process)
    assert len(seen) >= 2, seen
    counts = [n for n, _ in seen]
    assert counts == sorted(set(counts)) and counts[-1] == len(release), counts
    expected_total = "Some(%d)" % len(release) if with_total else "None"
    assert {total for _, total in seen} == {expected_total}
    assert failure_lines(client.process) == []

    # The release was asked for once, by the entry of the most specific key.
    [request] = sandbox.server.requests(RELEASE_PATH, host=UPDATE_HOST)
    assert request.headers.get("accept") == "application/octet-stream"
    assert sandbox.server.requests(FALLBACK_PATH) == []

    # Unpacked, owner-only, into a new folder of the temporary directory, and
    # started with the installer's update arguments and the client's own.
    [folder] = client.written()
    assert UPDATER_DIR.match(folder), folder
    folder = os.path.join(client.tmp, folder)
    assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700
    installer = os.path.join(folder, INSTALLER_NAME)
    assert stat.S_IMODE(os.stat(installer).st_mode) == 0o700
    with open(os.path.join(folder, PADDING_NAME), "rb") as f:
        assert f.read() == zipfile.ZipFile(io.BytesIO(release)).read(PADDING_NAME)
    with open(record) as f:
        argv = f.read().splitlines()
    assert argv == [installer, "/P", "/R", "/UPDATE", "/ARGS", "alpha"]


def test_bare_installer_is_written_and_the_client_ends_even_when_it_cannot_start(
        sandbox, test_client):
    """A release that is itself an installer ("MZ") is written under the
    installer's own name; here the system cannot start it, and the client
    still ends with code 0, leaving the file for the installer."""
    release = b"MZ" + os.urandom(100 * 1024)
    sandbox.server.serve_update_manifest(manifest("0.2.0", sign(release, sandbox.work_dir)))
    sandbox.server.route(UPDATE_HOST, RELEASE_PATH, Response(200, release))
    client = Client(sandbox, test_client)

    _accept_with_enter(sandbox, client.dialog())

    assert client.process.wait_exit(60) == 0
    assert update_lines(client.process)[-1] == FINISHED_LINE
    [folder] = client.written()
    assert UPDATER_DIR.match(folder), folder
    folder = os.path.join(client.tmp, folder)
    assert os.listdir(folder) == ["Ovra-0.2.0-installer.exe"]
    with open(os.path.join(folder, "Ovra-0.2.0-installer.exe"), "rb") as f:
        assert f.read() == release


def _status(code):
    def serve(sandbox, release, stack):
        sandbox.server.route(UPDATE_HOST, RELEASE_PATH,
                             Response(code, "no release here", content_type="text/plain"))
        return RELEASE_URL
    return serve


def _one_byte_altered(sandbox, release, stack):
    altered = bytearray(release)
    altered[len(altered) // 2] ^= 0x01
    sandbox.server.route(UPDATE_HOST, RELEASE_PATH,
                         Response(200, bytes(altered), chunk_size=32 * 1024))
    return RELEASE_URL


def _closed_early(sandbox, release, stack):
    # The declared length is the whole release; half of it comes, then the
    # server closes the connection.
    sandbox.server.route(UPDATE_HOST, RELEASE_PATH,
                         Response(200, release[:len(release) // 2], send_length=False,
                                  headers={"Content-Length": str(len(release))},
                                  chunk_size=16 * 1024, chunk_delay=0.01))
    return RELEASE_URL


def _length_with_a_unit(sandbox, release, stack):
    # Read leniently, "5 MB" would end the release after 5 bytes.
    sandbox.server.route(UPDATE_HOST, RELEASE_PATH,
                         Response(200, release, send_length=False,
                                  headers={"Content-Length": "5 MB"}))
    return RELEASE_URL


def _reset(sandbox, release, stack):
    # The declared length is the whole release; half of it comes, then the
    # connection is reset (RST, not an orderly close).
    sandbox.server.route(UPDATE_HOST, RESET_PATH,
                         Response(200, release[:len(release) // 2],
                                  content_type="application/octet-stream",
                                  headers={"Content-Length": str(len(release))},
                                  chunk_size=16 * 1024, chunk_delay=0.01, reset=True))
    return "https://%s%s" % (UPDATE_HOST, RESET_PATH)


def _names_address(line):
    return line.startswith(FAILURE_PREFIX) and "https://%s" % UPDATE_HOST in line


@pytest.mark.parametrize("serve, failure, progressed, finished", [
    pytest.param(_status(404),
                 FAILURE_PREFIX + "`Download request failed with status: 404 Not Found`",
                 False, False, id="status-404"),
    pytest.param(_status(599),
                 FAILURE_PREFIX + "`Download request failed with status: 599 "
                 "<unknown status code>`", False, False, id="status-without-reason"),
    pytest.param(_one_byte_altered, FAILURE_PREFIX + "The signature verification failed",
                 True, True, id="one-byte-altered"),
    pytest.param(_closed_early, _names_address, True, False, id="closed-mid-body"),
    pytest.param(_reset, _names_address, True, False, id="reset-mid-body"),
    pytest.param(_length_with_a_unit,
                 FAILURE_PREFIX + "HTTP request to %s failed: the response's Content-Length is "
                 "not a decimal number" % RELEASE_URL, False, False, id="length-with-a-unit"),
])
def test_failed_release_leaves_nothing_behind_and_the_client_running(
        sandbox, test_client, serve, failure, progressed, finished):
    record = os.path.join(sandbox.work_dir, "installer-command-line")
    release = installer_release(record)
    cleanup = []
    try:
        url = serve(sandbox, release, cleanup)
        sandbox.server.serve_update_manifest(manifest("0.2.0", sign(release, sandbox.work_dir),
                                                      url=url))
        client = Client(sandbox, test_client)

        _accept_with_enter(sandbox, client.dialog())

        client.process.wait_for_stderr(lambda line: line.startswith(FAILURE_PREFIX), 60)
        settle()
    finally:
        for step in cleanup:
            step()

    [line] = failure_lines(client.process)
    assert failure(line) if callable(failure) else line == failure, line
    out = update_lines(client.process)[:-1]
    assert out[0] == "Atualização disponível: 0.2.0"
    assert (len(progress(client.process)) > 0) == progressed, out
    assert (FINISHED_LINE in out) == finished, out
    if progressed and not finished:
        assert progress(client.process)[-1][0] < len(release)
    # Nothing reached the disk, nothing was started, and the client goes on.
    assert client.written() == []
    assert not os.path.exists(record)
    assert client.process.running()
    assert sandbox.windows(title=DIALOG_TITLE) == []
    client.assert_page_responds()


# --- stalled servers -------------------------------------------------------------

@pytest.mark.parametrize("stalled", ["manifest", "release"])
def test_stalled_update_server_leaves_the_windows_usable(sandbox, test_client, stalled):
    answered = threading.Event()

    def stall(request):
        answered.wait(120)
        return Response(503)

    try:
        if stalled == "manifest":
            sandbox.server.route(UPDATE_HOST, UPDATE_MANIFEST_PATH, stall)
        else:
            sandbox.server.serve_update_manifest(manifest("0.2.0", sign(b"x", sandbox.work_dir)))
            sandbox.server.route(UPDATE_HOST, RELEASE_PATH, stall)
        client = Client(sandbox, test_client)
        if stalled == "release":
            _accept_with_enter(sandbox, client.dialog())
            sandbox.server.wait_for_request(RELEASE_PATH, host=UPDATE_HOST, timeout=30)
        else:
            sandbox.server.wait_for_request(UPDATE_MANIFEST_PATH, host=UPDATE_HOST, timeout=30)

        client.assert_page_responds()
        settle()
        client.assert_page_responds()

        expected = [] if stalled == "manifest" else ["Atualização disponível: 0.2.0"]
        assert update_lines(client.process) == expected
        assert client.written() == []
        assert client.process.running()
    finally:
        answered.set()


# --- proxies ----------------------------------------------------------------------

class LoopbackProxy:
    """Debian's tinyproxy on 127.0.0.1 in the sandbox, with a log of its own."""

    PORT = 3128

    def __init__(self, sandbox, basic_auth=None):
        self.log = os.path.join(sandbox.work_dir, "tinyproxy.log")
        config = os.path.join(sandbox.work_dir, "tinyproxy.conf")
        with open(config, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 600\nLogFile \"%s\"\n"
                    "LogLevel Connect\nMaxClients 50\nAllow 127.0.0.1\n" % (self.PORT, self.log))
            if basic_auth:
                f.write("BasicAuth %s %s\n" % basic_auth)
        # -d keeps it in the foreground, so that the sandbox ends it with the test.
        self.process = sandbox.start_program(["tinyproxy", "-d", "-c", config],
                                             name="tinyproxy", display=False)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", self.PORT), timeout=1).close()
                return True
            except OSError:
                return False
        waiting.wait_until(listening, 20, lambda: "tinyproxy did not start")

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.PORT

    def requests(self):
        """Request lines it received, e.g. "CONNECT files.ovrastatic.net:443 HTTP/1.1"."""
        found = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                for line in f:
                    m = re.search(r"\]: Request \(file descriptor \d+\): (.*)$", line)
                    if m:
                        found.append(m.group(1).strip())
        return found


@pytest.mark.parametrize("no_proxy", [None, UPDATE_HOST], ids=["through-the-proxy",
                                                               "no-proxy-bypasses-it"])
def test_update_honours_the_proxy_of_the_environment(sandbox, test_client, no_proxy):
    proxy = LoopbackProxy(sandbox)
    record = os.path.join(sandbox.work_dir, "installer-command-line")
    release = installer_release(record)
    sandbox.server.serve_update_manifest(manifest("0.2.0", sign(release, sandbox.work_dir)))
    sandbox.server.route(UPDATE_HOST, RELEASE_PATH, Response(200, release))
    env = {"https_proxy": proxy.url}
    if no_proxy:
        env["no_proxy"] = no_proxy
    client = Client(sandbox, test_client, env=env)

    _accept_with_enter(sandbox, client.dialog())

    assert client.process.wait_exit(60) == 0
    waiting.wait_until(lambda: os.path.exists(record), 30,
                       lambda: "the installer was not started; written: %r" % client.written())
    assert failure_lines(client.process) == []
    # The check and the download each opened a tunnel of their own, or none.
    tunnels = [r for r in proxy.requests() if r == "CONNECT %s:443 HTTP/1.1" % UPDATE_HOST]
    assert len(tunnels) == (0 if no_proxy else 2), proxy.requests()
    assert len(sandbox.server.requests(UPDATE_MANIFEST_PATH, host=UPDATE_HOST)) == 1
    assert len(sandbox.server.requests(RELEASE_PATH, host=UPDATE_HOST)) == 1


PROMPT_SHADE = (0x7F, 0x7F, 0x7F)


def test_the_page_takes_the_same_proxy_and_its_challenge_prompts(sandbox, client_binary):
    proxy = LoopbackProxy(sandbox, basic_auth=("u", "p"))
    tunnel = "CONNECT app.getovra.com:443 HTTP/1.1"
    client = sandbox.start_client(env={"https_proxy": proxy.url})
    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)

    # The proxy refused the first tunnel: the web view's own prompt asks.
    waiting.wait_until(lambda: tunnel in proxy.requests(), 60,
                       lambda: "no tunnel was asked for; proxy saw %r" % proxy.requests())
    assert sandbox.server.requests(host="app.getovra.com") == []
    # The prompt greys the window out around itself.
    sandbox.wait_for_colour(window, window.width // 4, window.height * 3 // 4, PROMPT_SHADE,
                            name="proxy-prompt")
    sandbox.key(window, "u", "Tab", "p", "Return")

    sandbox.server.wait_for_report("load https://app.getovra.com/", timeout=60)
    assert proxy.requests().count(tunnel) >= 2, proxy.requests()
    assert client.running()


# --- bounds -------------------------------------------------------------------------

RELEASE_BOUND_MIB = 1024
MANIFEST_BOUND_MIB = 16


@pytest.mark.time_limit(300)
def test_release_without_end_stops_at_the_bound_with_the_client_running(sandbox, test_client):
    # A release without length and without end, as a compromised server (or,
    # over plain http, an interceptor) could send it.
    sandbox.server.route(UPDATE_HOST, ENDLESS_PATH,
                         Response(200, os.urandom(1 << 20), content_type="application/octet-stream",
                                  endless=True))
    url = "https://%s%s" % (UPDATE_HOST, ENDLESS_PATH)
    sandbox.server.serve_update_manifest(manifest("0.2.0", sign(b"x", sandbox.work_dir), url=url))
    client = Client(sandbox, test_client)
    idle = client.peak_memory_mib()
    _accept_with_enter(sandbox, client.dialog())
    client.process.wait_for_stderr(lambda line: line.startswith(FAILURE_PREFIX), 240)
    settle()

    assert failure_lines(client.process) == [
        FAILURE_PREFIX + "HTTP request to %s failed: the response body exceeds the limit of "
        "1 GiB" % url]
    assert progress(client.process)[-1][0] <= RELEASE_BOUND_MIB << 20
    assert FINISHED_LINE not in update_lines(client.process)
    assert client.written() == []
    assert client.process.running()
    client.assert_page_responds()
    peak = client.peak_memory_mib()
    print("client peak RSS: idle %.0f MiB, after the endless release %.0f MiB" % (idle, peak))
    assert peak < idle + RELEASE_BOUND_MIB * 1.25, (idle, peak)


@pytest.mark.parametrize("send_length", [True, False], ids=["announced", "counted"])
def test_manifest_far_over_the_bound_is_one_failure_line(sandbox, test_client, send_length):
    notes = b"n" * ((MANIFEST_BOUND_MIB * 8) << 20)
    body = b'{"version":"0.2.0","notes":"' + notes + b'","url":"%s","signature":"c2ln"}' % (
        RELEASE_URL.encode())
    sandbox.server.serve_update_manifest(Response(200, body, content_type="application/json",
                                                  send_length=send_length,
                                                  chunk_size=1 << 20))
    client = Client(sandbox, test_client)
    client.process.wait_for_stderr(lambda line: line.startswith(FAILURE_PREFIX), 60)
    settle()

    assert update_lines(client.process) == [
        FAILURE_PREFIX + "HTTP request to %s failed: the response body exceeds the limit of "
        "16 MiB" % MANIFEST_URL]
    assert sandbox.windows(title=DIALOG_TITLE) == []
    assert client.process.running()
    print("client peak RSS after a manifest of %d MiB: %.0f MiB"
          % (len(body) >> 20, client.peak_memory_mib()))
