"""One test's sandbox: display, session bus, local server, default-handler
recorder, a fresh home, and the processes a test starts.

Used through the `sandbox` fixture of conftest.py:

    def test_something(sandbox):
        client = sandbox.start_client()
        [window] = sandbox.wait_for_windows(1, title="Ovra")
        sandbox.server.wait_for_request("/", host="app.getovra.com")
        sandbox.close_window(window)
        assert client.wait_exit(30) == 0

Everything that a test starts is ended when the test ends, and its logs
(client output, request log, recorder log, screenshots) are kept in the test's
artifact folder.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import threading
import time

from . import waiting
from . import x11
from .sites import product_server
from .namespace import UNTRUSTED_HOSTS

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES_DIR = os.path.join(os.path.dirname(HERE), "fixtures")

SCREEN = "1920x1080x24"

# Schemes whose default handler is the recorder. Web and mail addresses are
# what the client hands over; about, data and blob stand for addresses
# without a host; file, javascript and a program's own scheme (ovratest) are
# what must never leave the client, recorded so that a test can see it if
# one does.
HANDLED_SCHEMES = ("http", "https", "mailto", "tel", "about", "data", "blob", "ftp", "file",
                   "javascript", "ovratest")
# GIO opens a file: address with the default program for the file's content
# type, not for the scheme; the recorder takes those too.
HANDLED_CONTENT_TYPES = ("text/plain", "application/octet-stream", "inode/directory",
                         "text/html")

# What the web view needs to run as root under a plain X server: WebKit's
# bubblewrap sandbox cannot be set up for root inside these namespaces, and
# there is no GPU, so GTK and WebKit draw in software. Only the harness sets
# these; the client never does.
WEBVIEW_ENV = {
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
    "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
    "LIBGL_ALWAYS_SOFTWARE": "1",
    "GSK_RENDERER": "cairo",
}


def _matcher(match):
    """A string matches a whole line; a compiled pattern matches anywhere in
    it; a callable decides itself."""
    if callable(match):
        return match
    if isinstance(match, re.Pattern):
        return lambda line: match.search(line) is not None
    return lambda line: line == match


class Process:
    """A started program whose output is read line by line as it comes."""

    def __init__(self, argv, env, cwd, log_dir, name):
        self.name = name
        self.argv = list(argv)
        self.env = dict(env)
        self._cond = threading.Condition()
        self._lines = {"stdout": [], "stderr": []}
        self._closed = {"stdout": False, "stderr": False}
        self._logs = {s: open(os.path.join(log_dir, "%s.%s.log" % (name, s)), "w", buffering=1)
                      for s in ("stdout", "stderr")}
        self.popen = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      start_new_session=True)
        self.pid = self.popen.pid
        self._readers = [threading.Thread(target=self._read, args=(s, getattr(self.popen, s)),
                                          daemon=True, name="%s-%s" % (name, s))
                         for s in ("stdout", "stderr")]
        for t in self._readers:
            t.start()

    def _read(self, stream, pipe):
        for raw in iter(pipe.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._cond:
                self._lines[stream].append(line)
                self._logs[stream].write(line + "\n")
                self._cond.notify_all()
        with self._cond:
            self._closed[stream] = True
            self._cond.notify_all()

    def lines(self, stream="stdout"):
        with self._cond:
            return list(self._lines[stream])

    @property
    def stdout(self):
        return self.lines("stdout")

    @property
    def stderr(self):
        return self.lines("stderr")

    def wait_for_line(self, match, stream="stdout", timeout=30):
        test = _matcher(match)

        def pick():
            for line in self._lines[stream]:
                if test(line):
                    return line
            if self._closed[stream]:
                raise waiting.Timeout("%s closed its %s without a line matching %r; it wrote: %r"
                                      % (self.name, stream, match, self._lines[stream]))
            return None

        return waiting.wait_on(self._cond, pick, timeout, lambda: "%s wrote no %s line "
                               "matching %r; it wrote: %r" % (self.name, stream, match,
                                                             self._lines[stream]))

    def wait_for_stdout(self, match, timeout=30):
        return self.wait_for_line(match, "stdout", timeout)

    def wait_for_stderr(self, match, timeout=30):
        return self.wait_for_line(match, "stderr", timeout)

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout=30):
        """The exit code (negative: the signal that ended it); the output read
        to its end."""
        try:
            code = self.popen.wait(waiting.scaled(timeout))
        except subprocess.TimeoutExpired:
            raise waiting.Timeout("%s still runs after %.0f s" % (self.name,
                                                                  waiting.scaled(timeout)))
        for t in self._readers:
            t.join(waiting.scaled(10))
        return code

    def stop(self, grace=5):
        """Ends the program and everything in its session; returns its code."""
        if self.popen.poll() is None:
            _signal_group(self.pid, signal.SIGTERM)
            try:
                self.popen.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        _signal_group(self.pid, signal.SIGKILL)
        code = self.popen.wait(10)
        for t in self._readers:
            t.join(5)
        with self._cond:
            for f in self._logs.values():
                f.close()
        return code


def _signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


class Recorder:
    """The system's default program for HANDLED_SCHEMES: it writes each
    address it is started with as one line of its log."""

    def __init__(self, home_env, bin_dir, log_path, schemes=HANDLED_SCHEMES,
                 content_types=HANDLED_CONTENT_TYPES):
        self.log_path = log_path
        open(log_path, "w").close()
        script = os.path.join(bin_dir, "ovra-e2e-recorder")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % log_path)
        os.chmod(script, 0o755)
        apps = os.path.join(home_env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        desktop_id = "ovra-e2e-recorder.desktop"
        types = ["x-scheme-handler/" + s for s in schemes] + list(content_types)
        mime = ";".join(types) + ";"
        with open(os.path.join(apps, desktop_id), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Address recorder\n"
                    "Exec=%s %%u\nNoDisplay=true\nTerminal=false\nMimeType=%s\n" % (script, mime))
        defaults = "[Default Applications]\n" + "".join(
            "%s=%s\n" % (t, desktop_id) for t in types)
        for folder in (home_env["XDG_CONFIG_HOME"], apps):
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "mimeapps.list"), "w") as f:
                f.write(defaults)

    def lines(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]

    def wait_for(self, match, timeout=30):
        """The first address handed to the system that matches (a string
        matches the whole address)."""
        test = _matcher(match)

        def probe():
            for line in self.lines():
                if test(line):
                    return line
            return None

        return waiting.wait_until(probe, timeout, lambda: "nothing matching %r was handed to "
                                  "the system; handed: %r" % (match, self.lines()))

    def assert_quiet_for(self, seconds):
        """Fails when anything is handed to the system during `seconds`."""
        before = len(self.lines())
        time.sleep(seconds)
        later = self.lines()[before:]
        assert not later, "handed to the system: %r" % later


class Sandbox:
    def __init__(self, world, work_dir, artifact_dir, client_binary=None):
        self.world = world
        self.work_dir = work_dir
        self.artifact_dir = artifact_dir
        self.client_binary = client_binary
        self.display = None
        self.bus_address = None
        self._processes = []
        self._services = []
        self._screenshots = 0
        self.server = None
        self.recorder = None

        os.makedirs(artifact_dir, exist_ok=True)
        home = os.path.join(work_dir, "home")
        self.env = {
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(work_dir, "runtime"),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "TMPDIR": "/tmp",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        }
        for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                    "XDG_STATE_HOME"):
            os.makedirs(self.env[key], exist_ok=True)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.bin_dir = os.path.join(work_dir, "bin")
        os.makedirs(self.bin_dir, exist_ok=True)

    # --- services ------------------------------------------------------------

    def start(self, display=True):
        pki = self.world.pki
        self.server = product_server(FIXTURES_DIR,
                                     os.path.join(self.artifact_dir, "requests.jsonl"), pki,
                                     UNTRUSTED_HOSTS).start()
        self.recorder = Recorder(self.env, self.bin_dir,
                                 os.path.join(self.artifact_dir, "handed-to-system.log"))
        self._start_bus()
        if display:
            self._start_display()
        return self

    def _start_service(self, argv, name, ready_fd_reader=None, pass_fds=()):
        log = open(os.path.join(self.artifact_dir, name + ".log"), "w")
        p = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE
                             if ready_fd_reader == "stdout" else log, stderr=log,
                             pass_fds=pass_fds, start_new_session=True)
        self._services.append((p, log))
        return p

    @staticmethod
    def _read_line(fd, timeout, what):
        """A line from a pipe, within `timeout` seconds."""
        deadline = time.monotonic() + waiting.scaled(timeout)
        data = b""
        while b"\n" not in data:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise waiting.Timeout("%s did not report ready in %.0f s" % (what, timeout))
            chunk = os.read(fd, 4096)
            if not chunk:
                raise waiting.Timeout("%s ended before it was ready" % what)
            data += chunk
        return data.split(b"\n", 1)[0].decode().strip()

    def _start_bus(self):
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        p = self._start_service(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + path, "--print-address=1"],
                                "dbus", ready_fd_reader="stdout")
        self.bus_address = self._read_line(p.stdout.fileno(), 20, "dbus-daemon")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def _start_display(self):
        read_fd, write_fd = os.pipe()
        try:
            self._start_service(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", SCREEN,
                                 "-nolisten", "tcp", "-noreset", "+extension", "GLX"],
                                "xvfb", pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = None
            number = self._read_line(read_fd, 30, "Xvfb")
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        self.display = ":" + number
        self.env["DISPLAY"] = self.display

    # --- programs ------------------------------------------------------------

    def start_program(self, argv, name=None, env=None, display=True, cwd=None):
        """Starts any program in the sandbox with the test environment (plus
        `env`, where None leaves a variable out; display=False leaves DISPLAY out)."""
        full_env = dict(self.env)
        full_env.update(WEBVIEW_ENV)
        if not display:
            full_env.pop("DISPLAY", None)
        full_env.update(env or {})
        full_env = {k: v for k, v in full_env.items() if v is not None}
        name = name or os.path.basename(argv[0])
        p = Process(argv, full_env, cwd or self.work_dir, self.artifact_dir,
                    "%s-%d" % (name, len(self._processes) + 1))
        self._processes.append(p)
        return p

    def start_client(self, args=(), env=None, display=True, binary=None):
        binary = binary or self.client_binary
        if not binary:
            raise RuntimeError("no client binary was given to the end-to-end run")
        return self.start_program([binary] + list(args), name="client", env=env, display=display)

    # --- display -------------------------------------------------------------

    def windows(self, title=None, pid=None):
        """Mapped top-level windows, optionally only those with this title."""
        with x11.Display(self.display) as d:
            found = d.toplevels()
        return [w for w in found if (title is None or w.title == title)
                and (pid is None or w.pid == pid)]

    def wait_for_windows(self, count, title=None, timeout=30, settle=0.0):
        """Waits until exactly `count` windows (with `title`) are mapped; with
        `settle`, they must stay so for that many seconds."""

        def probe():
            found = self.windows(title)
            return found if len(found) == count else None

        found = waiting.wait_until(probe, timeout, lambda: "expected %d window(s) titled %r, "
                                   "have %r" % (count, title, self.windows()), interval=0.2)
        if settle:
            time.sleep(settle)
            again = self.windows(title)
            assert len(again) == count, "windows changed: %r" % again
            return again
        return found

    def close_window(self, window):
        """What the close button does: WM_DELETE_WINDOW to the window."""
        with x11.Display(self.display) as d:
            assert d.supports_delete(window.xid), "%r takes no WM_DELETE_WINDOW" % window
            d.request_close(window.xid)

    def screenshot(self, name=None, window=None):
        """A PNG of the whole screen (or of one window) in the artifact
        folder; the same name again replaces the earlier picture."""
        self._screenshots += 1
        name = name or "screenshot-%d" % self._screenshots
        path = os.path.join(self.artifact_dir, name + ".png")
        target = "0x%x" % window.xid if window else "root"
        subprocess.run(["import", "-display", self.display, "-window", target, path],
                       env=self.env, check=True, timeout=waiting.scaled(30),
                       stdin=subprocess.DEVNULL, capture_output=True)
        return path

    @staticmethod
    def pixel(png, x, y):
        """The (red, green, blue) colour of one pixel of a screenshot."""
        out = subprocess.run(["convert", png, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                              "txt:-"], check=True, timeout=waiting.scaled(30),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout
        m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
        return tuple(int(v) for v in m.groups())

    def wait_for_colour(self, window, x, y, colour, timeout=30, name="drawn"):
        """Screenshots until the pixel at (x, y) of the window shows `colour`
        (drawing can trail the page's load); returns the last screenshot."""
        seen = []

        def probe():
            shot = self.screenshot(name)
            seen.append(self.pixel(shot, window.x + x, window.y + y))
            return shot if seen[-1] == tuple(colour) else None

        return waiting.wait_until(probe, timeout, lambda: "pixel (%d, %d) of %r never showed "
                                  "%r; last seen %r" % (x, y, window, colour, seen[-1:]),
                                  interval=0.5)

    def xdotool(self, *args):
        """Runs xdotool on the sandbox display (keys and pointer through XTEST)."""
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True,
                              timeout=waiting.scaled(30), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True).stdout

    def click(self, window, x, y, button=1):
        """A real pointer click at (x, y) inside the window: a user gesture
        for the page."""
        self.xdotool("mousemove", window.x + x, window.y + y)
        self.xdotool("click", button)

    def key(self, window, *keys):
        """Real key presses (xdotool names: "Return", "Escape", "a", "ctrl+w")
        to the window, which gets the input focus first."""
        self.xdotool("windowfocus", window.xid)
        self.xdotool("key", "--clearmodifiers", *keys)

    # --- end -----------------------------------------------------------------

    def close(self):
        """Ends everything the test started; each step runs even when an
        earlier one failed."""
        steps = [p.stop for p in reversed(self._processes)]
        steps += [lambda p=p, log=log: _stop_service(p, log) for p, log in
                  reversed(self._services)]
        if self.server:
            steps.append(self.server.stop)
        steps.append(_end_strays)
        errors = []
        for step in steps:
            try:
                step()
            except Exception as e:
                errors.append(e)
        shutil.rmtree(self.work_dir, ignore_errors=True)
        if errors:
            raise errors[0]


def _stop_service(p, log):
    _signal_group(p.pid, signal.SIGTERM)
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        _signal_group(p.pid, signal.SIGKILL)
        p.wait(10)
    if p.stdout:
        p.stdout.close()
    log.close()


def _end_strays():
    """Ends whatever is left in the PID namespace but its first process (the
    test runner): helpers that left their session, orphans of the web view."""
    if os.getpid() != 1:
        return
    for _ in range(3):
        others = [int(n) for n in os.listdir("/proc") if n.isdigit() and int(n) != 1]
        if not others:
            break
        for pid in others:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.2)
        # Orphans become children of the first process; reap them.
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break
