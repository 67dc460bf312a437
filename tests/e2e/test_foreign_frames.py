"""Frames of other sites inside a product page: their alert, confirm, prompt,
print and before-unload prompts show nothing and give a dismissed dialog's
answers, however the frame reaches for the functions, while the product's own
documents keep their dialogs."""

import os
import urllib.parse

import pytest

from harness import waiting
from harness.sites import Response

PRODUCT_HOST = "app.getovra.com"
PRODUCT = "https://" + PRODUCT_HOST
# Neither is a product host, though each looks like one to a careless rule.
FOREIGN = "https://notgetovra.com"
NESTED = "https://app.getovra.com.evil.example"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "frames")
PAGE_BLUE = (0x1D, 0x4E, 0xD8)
FRAME_ORANGE = (0xB4, 0x53, 0x09)
# alert, confirm, prompt, print, as a dismissed dialog answers them.
DISMISSED = "undefined,false,null,undefined"
FRAME_TOP = 300  # where the product page puts its frame


def _page(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return Response(200, f.read(), content_type="text/html; charset=utf-8",
                        headers={"Cache-Control": "no-store"})


def _start(sandbox, frame, then="", web_sandbox=False):
    """The client on a product page that embeds `frame`; `web_sandbox` keeps
    the web view's own process sandbox, which the harness turns off."""
    query = urllib.parse.urlencode({"frame": frame, "then": then})
    sandbox.server.route(PRODUCT_HOST, "/", Response.redirect("/framed?" + query))
    sandbox.server.route(PRODUCT_HOST, "/framed", _page("product.html"))
    for host in ("notgetovra.com", "app.getovra.com.evil.example", "other.getovra.com"):
        sandbox.server.route(host, "/probe", _page("foreign.html"))
    if web_sandbox:
        client = sandbox.start_program(["env", "-u", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                                        sandbox.client_binary], name="client")
    else:
        client = sandbox.start_client()
    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    sandbox.server.wait_for_report("load " + PRODUCT + "/framed*", timeout=60)
    return client, window


def _proc(pid, what):
    with open("/proc/%d/%s" % (pid, what)) as f:
        return f.read()


def _sandboxed_web_processes(client_pid):
    """The client's web processes that run inside bubblewrap."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            pid = int(entry)
            if _proc(pid, "comm").strip() != "WebKitWebProces":
                continue
            chain, p = [], pid
            while p > 1:
                p = int(_proc(p, "stat").rsplit(")", 1)[1].split()[1])
                chain.append(p)
            if client_pid in chain and any(_proc(a, "comm").strip() == "bwrap"
                                           for a in chain[:chain.index(client_pid)]):
                found.append(pid)
        except (ValueError, OSError):
            continue
    return found


def _beats(sandbox):
    return [int(m.split()[1]) for m in sandbox.server.reports() if m.startswith("beat ")]


def _assert_page_keeps_running(sandbox):
    """The product page's heartbeat goes on after what the frame did."""
    seen = max(_beats(sandbox), default=0)
    waiting.wait_until(lambda: max(_beats(sandbox), default=0) >= seen + 3, 30,
                       lambda: "the product page stopped at beat %d" % seen)


def _page_point(window, x, y):
    left, _, top, _ = window.frame_extents or (0, 0, 0, 0)
    return left + x, top + y


def _assert_screen_is_the_page(sandbox, window):
    """No dialog over the page: its own colours where a dialog would sit,
    and no window but the client's."""
    assert [w.xid for w in sandbox.windows()] == [window.xid], sandbox.windows()
    shot = sandbox.screenshot("page", window=window)
    for (x, y), colour in (((20, 150), PAGE_BLUE), ((640, 150), PAGE_BLUE),
                           ((20, FRAME_TOP + 200), FRAME_ORANGE),
                           ((1260, 780), FRAME_ORANGE)):
        assert sandbox.pixel(shot, *_page_point(window, x, y)) == colour, (x, y)


CASES = ["direct", "descriptors", "fresh-child", "srcdoc-child", "data-child", "blob-child",
         "open", "exec-command", "fresh-child-exec-command", "deleted"]


@pytest.mark.parametrize("gesture", [False, True], ids=["no-click", "real-click"])
def test_a_foreign_frame_shows_no_modal_ui_however_it_asks(sandbox, client_binary, gesture):
    nested = NESTED + "/probe?" + urllib.parse.urlencode({"label": "nested", "only": "direct"})
    query = {"nest": nested, "leave": "/frame-left"}
    if gesture:
        query["after"] = "click"
    _, window = _start(sandbox, FOREIGN + "/probe?" + urllib.parse.urlencode(query),
                       then="leave")
    if gesture:
        sandbox.server.wait_for_report("frame waiting for a click", timeout=60)
        sandbox.click(window, *_page_point(window, 640, FRAME_TOP + 250))

    sandbox.server.wait_for_report("frame done", timeout=120)
    reports = sandbox.server.reports()
    answers = {m.split()[2]: m.split(" ", 3)[3] for m in reports if m.startswith("frame case ")}
    expected = {name: DISMISSED for name in CASES}
    expected["fresh-child"] = DISMISSED + ";" + DISMISSED
    # A pop-up-less window.open gives no window whose functions could be borrowed.
    expected["open"] = "no window"
    # document.execCommand('print') refused, as an unknown command would be.
    expected["exec-command"] = expected["fresh-child-exec-command"] = "false,false,false"
    assert answers == expected
    assert "nested case direct " + DISMISSED in reports

    # The frame's before-unload handlers hold up neither its own leaving nor
    # the product page's; the page's own alert still reaches the dialog
    # plug-in on the way.
    sandbox.server.wait_for_report("load " + FOREIGN + "/frame-left", timeout=60)
    sandbox.server.wait_for_report("load " + PRODUCT + "/left", timeout=60)
    found = waiting.wait_until(
        lambda: [w for w in sandbox.windows() if w.xid != window.xid] or None, 30,
        lambda: "the product's alert showed no dialog: %r" % sandbox.windows())
    assert len(found) == 1, found


@pytest.mark.parametrize("web_sandbox", [False, True], ids=["harness", "web-sandbox"])
def test_a_blocked_dialog_neither_shows_nor_stops_the_page(sandbox, client_binary, web_sandbox):
    client, window = _start(sandbox, FOREIGN + "/probe?only=direct", web_sandbox=web_sandbox)
    if web_sandbox:
        # The guard's extension is loaded inside the sandbox, which sees only
        # the folders it is given.
        assert _sandboxed_web_processes(client.pid)

    sandbox.server.wait_for_report("frame done", timeout=120)
    _assert_page_keeps_running(sandbox)
    _assert_screen_is_the_page(sandbox, window)


def test_a_frame_of_a_product_host_keeps_the_web_views_dialogs(sandbox, client_binary):
    """The guard knows the product: a frame of one of its hosts still opens
    the web view's own dialog, which holds the page up until answered."""
    _, window = _start(sandbox, "https://other.getovra.com/probe?only=direct")

    sandbox.server.wait_for_report("frame load", timeout=60)
    waiting.wait_until(lambda: sandbox.pixel(sandbox.screenshot("dialog", window=window),
                                             *_page_point(window, 20, 150)) != PAGE_BLUE, 30,
                       lambda: "no dialog over the page")
    assert not any(m.startswith("frame case ") for m in sandbox.server.reports())
