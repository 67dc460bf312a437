"""The page bridge in the real client: the page script's separator, link and
window.open forwarding, notifications on the session bus, the dialog
plug-in's alert and confirm, the opener's Ctrl-click, and the refusals in a
window that is not the main one."""

import json
import os
import re
import subprocess
import sys
import urllib.parse

from harness import waiting
from harness.sites import Response

PRODUCT_HOST = "app.getovra.com"
PRODUCT = "https://" + PRODUCT_HOST
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "bridge")
SEPARATOR = (0xE5, 0xE5, 0xE5)
PAGE_BLUE = (0x1D, 0x4E, 0xD8)


def _fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def _start(sandbox, run=None):
    """Starts the client with the bridge fixture page as its first page (the
    product's home redirects there); `run` is the body of an async function
    that the page runs once it has loaded."""
    page = "/bridge" + ("?run=" + urllib.parse.quote(run) if run else "")
    sandbox.server.route(PRODUCT_HOST, "/", Response.redirect(page))
    sandbox.server.route(PRODUCT_HOST, "/bridge",
                         Response(200, _fixture("page.html"), content_type="text/html; charset=utf-8",
                                  headers={"Cache-Control": "no-store"}))
    client = sandbox.start_client()
    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    sandbox.server.wait_for_report("load " + PRODUCT + "/bridge*", timeout=60)
    return client, window


def _run_result(sandbox, timeout=30, after=0):
    """The JSON value of the next "run ok" report (after the first `after`
    of them); a "run error" fails the test."""
    def pick():
        runs = [m for m in sandbox.server.reports() if m.startswith("run ")]
        return runs[after] if len(runs) > after else None

    message = waiting.wait_until(pick, timeout, lambda: "the page never ran its script; "
                                 "reports: %r" % sandbox.server.reports())
    assert message.startswith("run ok "), message
    return json.loads(message[len("run ok "):])


def _page_point(window, x, y):
    """Window coordinates of a point of the page (inside GTK's shadow frame)."""
    left, _, top, _ = window.frame_extents or (0, 0, 0, 0)
    return left + x, top + y


def _column(sandbox, window, x, rows):
    """The colours of the first `rows` pixels of one column of the page."""
    shot = sandbox.screenshot("column", window=window)
    px, py = _page_point(window, x, 0)
    out = subprocess.run(["convert", shot, "-crop", "1x%d+%d+%d" % (rows, px, py), "-depth", "8",
                          "txt:-"], check=True, capture_output=True, text=True).stdout
    return [tuple(int(v) for v in m.groups())
            for m in re.finditer(r"^\d+,\d+: \((\d+),(\d+),(\d+)", out, re.M)]


SEPARATOR_FACTS = """
const all = document.querySelectorAll('#ovra-titlebar-sep');
const sep = all[0];
const box = sep.getBoundingClientRect();
const style = getComputedStyle(sep);
const first = !sessionStorage.getItem('seen');
sessionStorage.setItem('seen', '1');
if (first) setTimeout(() => location.reload(), 300);
return {first, count: all.length, parent: sep.parentNode === document.documentElement,
        top: box.top, left: box.left, height: box.height, width: box.width,
        viewport: document.documentElement.clientWidth,
        background: style.backgroundColor, z: style.zIndex, pointer: style.pointerEvents,
        position: style.position, hit: document.elementFromPoint(5, 0) !== sep};
"""


def test_every_document_gets_one_separator_line_on_top(sandbox, client_binary):
    _, window = _start(sandbox, run=SEPARATOR_FACTS)

    facts = _run_result(sandbox)
    expected = {"count": 1, "parent": True, "top": 0, "left": 0, "height": 1,
                "background": "rgb(229, 229, 229)", "z": "2147483647", "pointer": "none",
                "position": "fixed", "hit": True}
    assert facts["first"] is True
    assert {k: facts[k] for k in expected} == expected, facts
    assert facts["width"] == facts["viewport"] == 1280, facts

    # Drawn: the page's first row is the line, the next one is the page.
    def drawn():
        column = _column(sandbox, window, 640, 3)
        return column if column[:2] == [SEPARATOR, PAGE_BLUE] else None

    waiting.wait_until(drawn, 30, lambda: "the separator is not drawn: %r"
                       % _column(sandbox, window, 640, 3), interval=0.5)

    # The reload is a new document with a line of its own, and still only one.
    again = _run_result(sandbox, after=1)
    assert again["first"] is False
    assert {k: again[k] for k in expected} == expected, again


def test_blank_target_link_opens_a_client_window_and_the_page_listener_runs(sandbox,
                                                                           client_binary):
    _, window = _start(sandbox)

    # A real click on the span inside the link.
    sandbox.click(window, *_page_point(window, 340, 200))

    # The page script's capture-phase listener took it before the page's own.
    sandbox.server.wait_for_report("page listener blank prevented=true", timeout=30)
    sandbox.server.wait_for_report("load " + PRODUCT + "/from-blank", timeout=60)
    windows = sandbox.wait_for_windows(2, title="Ovra", timeout=30)
    assert len({w.xid for w in windows}) == 2
    # The opener found the default action prevented: nothing went to the system.
    sandbox.recorder.assert_quiet_for(1.0)


def test_ctrl_click_on_a_plain_product_link_goes_to_the_system(sandbox, client_binary):
    _, window = _start(sandbox)

    sandbox.xdotool("mousemove", *(a + b for a, b in zip((window.x, window.y),
                                                         _page_point(window, 340, 500))))
    sandbox.xdotool("keydown", "ctrl")
    sandbox.xdotool("click", 1)
    sandbox.xdotool("keyup", "ctrl")

    sandbox.server.wait_for_report("page listener plain ctrl=true", timeout=30)
    assert sandbox.recorder.wait_for(PRODUCT + "/from-plain", timeout=30)
    # Without the host rule, and without a window or a navigation of its own.
    sandbox.wait_for_windows(1, title="Ovra", settle=1.0)
    assert sandbox.server.requests("/from-plain") == []


def test_window_open_forwards_addresses_through_the_command(sandbox, client_binary):
    _start(sandbox, run="""
return [window.open('https://app.getovra.com/opened', '_self'),
        window.open('https://evil.example/x'),
        window.open('/relative')];
""")

    assert _run_result(sandbox) == [None, None, None]
    sandbox.server.wait_for_report("load " + PRODUCT + "/opened", timeout=60)
    assert sandbox.recorder.wait_for("https://evil.example/x", timeout=30)
    sandbox.wait_for_windows(2, title="Ovra", settle=1.0)
    # The relative address opened nothing, anywhere.
    assert sandbox.server.requests("/relative") == []
    assert sandbox.recorder.lines() == ["https://evil.example/x"]


def _notification_service(sandbox, *options):
    """The fixture service on the session bus; returns the Notify calls it
    has seen so far, as a function."""
    log = os.path.join(sandbox.work_dir, "notifications.jsonl")
    service = sandbox.start_program([sys.executable, os.path.join(FIXTURES,
                                                                  "notification_server.py"), log]
                                    + list(options), name="notifications")
    service.wait_for_stdout("ready", timeout=30)

    def calls():
        if not os.path.exists(log):
            return []
        with open(log) as f:
            return [json.loads(line) for line in f]
    return calls


def test_a_notification_reaches_the_session_bus_and_onshow_runs(sandbox, client_binary):
    calls = _notification_service(sandbox)

    _start(sandbox, run="""
return await new Promise((resolve) => {
  const n = new Notification('t', {body: 'b', icon: 'https://app.getovra.com/i.png', tag: 'g'});
  n.onshow = () => resolve('shown by ' + Notification.name);
  n.onerror = (e) => resolve('error ' + e);
});
""")

    assert _run_result(sandbox) == "shown by DesktopNotification"
    # Title and body only: the icon and the tag are never sent.
    assert calls() == [{"app_name": "Ovra", "summary": "t", "body": "b", "icon": ""}]


NOTIFY = """
const notify = (options) => ScriptBridge.core.invoke('plugin:notification|notify', {options})
    .then(() => 'shown', (e) => String(e));
"""
MARKUP_BODY = '<b>bold</b> & <a href="https://evil.example/">x</a><img src="file:///etc/hostname">'


def test_notification_text_stays_text_and_only_so_many_are_out_at_once(sandbox, client_binary):
    calls = _notification_service(sandbox, "markup")
    _start(sandbox, run=NOTIFY + """
const out = {};
out.markup = await notify({title: '<i>T</i>', body: %s});
out.nul = await notify({title: 'cut\\u0000here', body: ''});
// The service closes this one at once, which frees its place.
out.closes = await notify({title: 'closes'});
const many = await Promise.all(Array.from({length: 25}, (_, i) => notify({title: 'n' + i})));
out.many = {shown: many.filter(r => r === 'shown').length,
            refused: [...new Set(many.filter(r => r !== 'shown'))]};
return out;
""" % json.dumps(MARKUP_BODY))

    result = _run_result(sandbox)
    many = result.pop("many")
    assert result == {
        "markup": "shown",
        "nul": "invalid args `options` for command `notify`: field `title` holds a NUL "
               "character or invalid UTF-8",
        "closes": "shown",
    }
    assert many["refused"] == ["too many notifications are shown at once (at most 20)"]
    # One is still shown, so 19 more fit under the bound of 20 once the
    # service's word that it closed "closes" has reached the client, and 18
    # while that word is still on its way.
    assert many["shown"] in (18, 19)
    seen = calls()
    assert len(seen) == 2 + many["shown"]
    # The summary is plain text for every server; the body is escaped for one
    # that reads markup, so the desktop shows the page's characters.
    assert seen[0]["summary"] == "<i>T</i>"
    assert seen[0]["body"] == ("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=&quot;https://evil.example/"
                               "&quot;&gt;x&lt;/a&gt;&lt;img src=&quot;file:///etc/hostname&quot;&gt;")
    assert not any("cut" in c["summary"] for c in seen)


def test_a_notification_service_that_never_answers_still_settles_the_page(sandbox, client_binary):
    calls = _notification_service(sandbox, "mute")
    _start(sandbox, run="""
return await new Promise((resolve) => {
  const n = new Notification('t', {body: 'b'});
  n.onshow = () => resolve('shown');
  n.onerror = (e) => resolve('error: ' + e);
});
""")

    assert _run_result(sandbox, timeout=60) == ("error: the notification service did not answer "
                                                "within 10 s")
    assert [c["summary"] for c in calls()] == ["t"]


def test_alert_shows_a_native_dialog_and_the_window_stays_usable(sandbox, client_binary):
    _, window = _start(sandbox, run="alert('x'); return 'after alert';")

    # alert() does not hold the page up.
    assert _run_result(sandbox) == "after alert"
    # An empty list is an answer to wait_until; None means "not yet".
    found = waiting.wait_until(
        lambda: [w for w in sandbox.windows() if w.xid != window.xid] or None, 30,
        lambda: "no dialog appeared: %r" % sandbox.windows())
    assert len(found) == 1, found
    # The main window still takes real input while the dialog is open.
    sandbox.click(window, *_page_point(window, 1000, 700))
    sandbox.server.wait_for_report("click *", timeout=30)


def test_confirm_is_refused_by_the_access_test(sandbox, client_binary):
    _start(sandbox, run="""
try { return 'resolved ' + await confirm('q'); } catch (e) { return typeof e + ': ' + e; }
""")

    assert _run_result(sandbox) == "string: Command plugin:dialog|confirm not allowed by ACL"
    sandbox.wait_for_windows(1, settle=1.0)


REFUSALS = """
const out = {};
for (const command of ['open_new_window', 'plugin:notification|is_permission_granted',
                       'plugin:notification|notify', 'plugin:dialog|message',
                       'plugin:opener|open_url', 'plugin:window|internal_toggle_maximize']) {
  try {
    await ScriptBridge.core.invoke(command, {url: 'https://app.getovra.com/never', message: 'm',
                                             options: {title: 't'}});
    out[command] = 'answered';
  } catch (e) { out[command] = e; }
}
out.notification = await new Promise((resolve) => {
  const n = new Notification('t');
  n.onshow = () => resolve('shown');
  n.onerror = (e) => resolve(String(e));
});
out.open = window.open('https://app.getovra.com/never-opened');
return out;
"""


def test_in_a_further_window_every_command_is_refused(sandbox, client_binary):
    _start(sandbox, run="window.open('https://app.getovra.com/second?run=' + "
                        "encodeURIComponent(%s)); return 'opened';" % json.dumps(REFUSALS))

    assert _run_result(sandbox) == "opened"
    result = _run_result(sandbox, after=1)
    commands = ["open_new_window", "plugin:notification|is_permission_granted",
                "plugin:notification|notify", "plugin:dialog|message", "plugin:opener|open_url",
                "plugin:window|internal_toggle_maximize"]
    expected = {c: "Command %s not allowed by ACL" % c for c in commands}
    expected["notification"] = "Command plugin:notification|notify not allowed by ACL"
    expected["open"] = None
    assert result == expected
    # Nothing that the refused calls asked for happened.
    sandbox.wait_for_windows(2, title="Ovra", settle=1.0)
    assert sandbox.server.requests("/never") == []
    assert sandbox.server.requests("/never-opened") == []
    sandbox.recorder.assert_quiet_for(0.5)


# Calls that the shell cannot read whole: each must reject its own promise
# (a second's grace tells a refusal from a promise that never settles).
UNREADABLE_CALLS = r"""
const soon = (p) => Promise.race([
  p.then(v => 'resolved ' + JSON.stringify(v), e => 'rejected ' + e),
  new Promise(done => setTimeout(() => done('unsettled'), 1000))]);
let deep = [];
for (let i = 0; i < 200; i++) deep = [deep];
const call = (args) => soon(ScriptBridge.core.invoke('plugin:notification|is_permission_granted', args));
return await Promise.all([
  call({pad: '\u20ac'.repeat(400000)}),  // over a MiB of UTF-8, under a Mi of UTF-16 units
  call({deep}),
  call({text: 'a\ud800b'}),
  call({}),
]);
"""


def test_oversized_deep_and_malformed_calls_reject_within_a_second(sandbox, client_binary):
    _start(sandbox, run=UNREADABLE_CALLS)

    assert _run_result(sandbox) == ["rejected page call too large",
                                    "rejected malformed page call",
                                    "rejected malformed page call", "resolved true"]
