"""A window that loads its page again by itself: after its web process was
killed, after a frame hung it, after a load that failed while the network
was down; and the browser keys that the user presses on a window."""

import json
import os
import signal
import subprocess
import urllib.parse

from harness import waiting
from harness.sites import Response

PRODUCT_HOST = "app.getovra.com"
PRODUCT = "https://" + PRODUCT_HOST
# A page call that only the product's main window may make.
PAGE_CALL = "return await ScriptBridge.core.invoke('plugin:notification|is_permission_granted', {});"


def _page(sandbox, path, run=None, script=""):
    """Serves a product page at `path` that runs `script` inline and loads the
    page driver, with `run` as its script."""
    body = ("<!doctype html><meta charset=utf-8><title>page</title>"
            "<body style='margin:0;height:100vh;background:#1d4ed8'>"
            "<script>%s</script><script src='/__e2e.js'></script>" % script)
    address = path + ("?run=" + urllib.parse.quote(run) if run else "")
    sandbox.server.route(PRODUCT_HOST, path, Response(200, body.encode(),
                                                      content_type="text/html; charset=utf-8",
                                                      headers={"Cache-Control": "no-store"}))
    return address


def _start(sandbox, path="/page", run=None):
    address = _page(sandbox, path, run)
    sandbox.server.route(PRODUCT_HOST, "/", Response.redirect(address))
    client = sandbox.start_client()
    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    sandbox.server.wait_for_report("load " + PRODUCT + path + "*", timeout=60)
    return client, window


def _reports(sandbox, prefix):
    return [m for m in sandbox.server.reports() if m.startswith(prefix)]


def _wait_for_nth(sandbox, prefix, n, timeout=60):
    """The n-th (from 1) report that starts with `prefix`."""
    return waiting.wait_until(
        lambda: (_reports(sandbox, prefix)[n - 1:] or [None])[0], timeout,
        lambda: "no report number %d starting %r; reports: %r" % (n, prefix,
                                                                   sandbox.server.reports()))


def _web_processes():
    """The web content processes in the sandbox (only the client has any)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                program = f.read().split(b"\0")[0]
        except OSError:
            continue
        if os.path.basename(program) == b"WebKitWebProcess":
            found.append(int(entry))
    return found


def test_a_killed_web_process_brings_the_page_back_and_page_calls_work(sandbox, client_binary):
    client, window = _start(sandbox, run=PAGE_CALL)
    assert _wait_for_nth(sandbox, "run ", 1) == "run ok true"

    processes = _web_processes()
    assert processes, "no web process to kill"
    for pid in processes:
        os.kill(pid, signal.SIGKILL)

    # The same window loads the address it showed, and the bridge answers
    # the new document.
    assert _wait_for_nth(sandbox, "load ", 2).startswith("load " + PRODUCT + "/page?run=")
    assert _wait_for_nth(sandbox, "run ", 2) == "run ok true"
    assert client.running()
    assert [w.xid for w in sandbox.wait_for_windows(1, title="Ovra")] == [window.xid]


def test_a_page_that_keeps_failing_stops_at_the_error_page_and_f5_retries(sandbox,
                                                                        client_binary):
    _, window = _start(sandbox)

    def kill_and_count():
        loads = len(_reports(sandbox, "load "))
        for pid in _web_processes():
            os.kill(pid, signal.SIGKILL)
        return loads

    # Three reloads of its own...
    for _ in range(3):
        loads = kill_and_count()
        _wait_for_nth(sandbox, "load ", loads + 1)
    # ...and then the error page, which stays.
    loads = kill_and_count()
    sandbox.wait_for_colour(window, 640, 400, (255, 255, 255), timeout=60)
    assert len(_reports(sandbox, "load ")) == loads

    sandbox.key(window, "F5")
    assert _wait_for_nth(sandbox, "load ", loads + 1) == "load " + PRODUCT + "/page"


FRAMED_PAGE_CALL = """
const frame = document.createElement('iframe');
frame.src = 'https://evil.example/loop';
await new Promise((loaded) => { frame.onload = loaded; document.body.appendChild(frame); });
""" + PAGE_CALL


def test_a_foreign_frame_that_never_returns_is_ended_and_the_page_comes_back(sandbox,
                                                                            client_binary):
    served = []

    def frame(request):
        served.append(request.path)
        # Only the first document loops: the page that comes back is usable.
        script = "for(;;){}" if len(served) == 1 else "1"
        return Response(200, ("<!doctype html><script>%s</script>" % script).encode(),
                        content_type="text/html")

    sandbox.server.route("evil.example", "/loop", frame)
    client, window = _start(sandbox, run=FRAMED_PAGE_CALL)
    sandbox.server.wait_for_request("/loop", host="evil.example", timeout=60)

    # The user's input is what a page that hangs leaves unanswered.
    def back():
        sandbox.key(window, "a")
        return len(_reports(sandbox, "load ")) >= 2 or None

    waiting.wait_until(back, 120, lambda: "the page never came back: %r"
                       % sandbox.server.reports(), interval=2)
    assert _wait_for_nth(sandbox, "run ", 1) == "run ok true"
    assert client.running()


def _ip(*args):
    subprocess.run(["ip"] + list(args), check=True, capture_output=True,
                   timeout=waiting.scaled(30))


def test_started_with_the_network_down_the_page_loads_once_it_is_back(sandbox, client_binary):
    # Down: the product's address is unreachable, and without a default
    # route the network monitor says the network is not available.
    unreachable = ["rule", "add", "pref", "0", "to", "127.0.0.1/32", "unreachable"]
    _ip("rule", "add", "pref", "1", "table", "local")
    _ip("rule", "del", "pref", "0", "table", "local")
    _ip(*unreachable)
    try:
        sandbox.server.route(PRODUCT_HOST, "/", Response.redirect(_page(sandbox, "/page")))
        client = sandbox.start_client()
        sandbox.wait_for_windows(1, title="Ovra", timeout=60)
        # Time for the first load to fail (an unreachable route fails at once).
        sandbox.wait_for_windows(1, title="Ovra", settle=waiting.scaled(3))
        assert sandbox.server.requests() == []

        # Back: reachable, and a default route.
        _ip("rule", "del", *unreachable[2:])
        _ip("route", "add", "default", "dev", "lo")
        sandbox.server.wait_for_report("load " + PRODUCT + "/page", timeout=60)
        assert client.running()
    finally:
        for args in (["rule", "del"] + unreachable[2:], ["rule", "add", "pref", "0", "table",
                                                          "local"],
                     ["rule", "del", "pref", "1", "table", "local"],
                     ["route", "del", "default", "dev", "lo"]):
            subprocess.run(["ip"] + args, capture_output=True)


WATCH = """
for (const key of ['F5', 'r']) {
  const init = {key, code: key === 'r' ? 'KeyR' : key, ctrlKey: key === 'r', bubbles: true,
                cancelable: true};
  document.dispatchEvent(new KeyboardEvent('keydown', init));
  window.dispatchEvent(new KeyboardEvent('keydown', init));
}
window.addEventListener('resize', () => e2eReport('width ' + window.innerWidth));
return window.innerWidth;
"""


def test_browser_keys_reload_zoom_and_go_back_and_a_page_cannot_fake_them(sandbox,
                                                                          client_binary):
    _, window = _start(sandbox, run=WATCH)
    assert _wait_for_nth(sandbox, "run ", 1) == "run ok 1280"
    # The page's own key events reloaded nothing.
    sandbox.wait_for_windows(1, title="Ovra", settle=waiting.scaled(1))
    assert len(_reports(sandbox, "load ")) == 1

    for n, key in enumerate(["F5", "ctrl+r", "ctrl+shift+r"], start=2):
        sandbox.key(window, key)
        assert _wait_for_nth(sandbox, "load ", n).startswith("load " + PRODUCT + "/page?run=")
        assert _wait_for_nth(sandbox, "run ", n) == "run ok 1280"
    # The window took them: the page never saw the keys.
    assert not [m for m in sandbox.server.reports() if m in ("key F5", "key r", "key R")]

    # Zoom: the page's viewport in CSS pixels shrinks and grows.
    def width(n):
        return int(_wait_for_nth(sandbox, "width ", n)[len("width "):])

    sandbox.key(window, "ctrl+plus")
    assert width(1) < 1280
    sandbox.key(window, "ctrl+0")
    assert width(2) == 1280
    sandbox.key(window, "ctrl+minus")
    assert width(3) > 1280
    sandbox.xdotool("mousemove", window.x + 640, window.y + 400)
    sandbox.xdotool("keydown", "ctrl")
    sandbox.xdotool("click", 4)  # the wheel, upwards
    sandbox.xdotool("keyup", "ctrl")
    assert width(4) == 1280

    # History: the reloaded page goes on to a second one, once. A step
    # through history may show the page from the back-forward cache.
    shown = ("addEventListener('pageshow', (e) => e.persisted && "
             "e2eReport('restored ' + location.pathname));")
    _page(sandbox, "/second", script=shown)
    # After the load: a navigation before it would replace the history entry.
    _page(sandbox, "/page", run=WATCH, script=shown + "if (!sessionStorage.getItem('went')) {"
          "sessionStorage.setItem('went', '1'); addEventListener('load', () => "
          "setTimeout(() => location.assign('/second'), 0)); }")
    sandbox.key(window, "F5")
    sandbox.server.wait_for_report("load " + PRODUCT + "/second", timeout=60)

    def step(key, path):
        seen = len(sandbox.server.reports())
        sandbox.key(window, key)
        arrived = lambda: [m for m in sandbox.server.reports()[seen:] if m == "restored " + path
                           or m.split("?")[0] == "load " + PRODUCT + path] or None
        waiting.wait_until(arrived, 60, lambda: "%s did not show %s: %r"
                           % (key, path, sandbox.server.reports()[seen:]))

    step("alt+Left", "/page")
    step("alt+Right", "/second")

    # Print: the print dialog, over the window.
    sandbox.key(window, "ctrl+p")
    waiting.wait_until(lambda: [w for w in sandbox.windows() if w.xid != window.xid] or None, 60,
                       lambda: "no print dialog: %r" % sandbox.windows())
