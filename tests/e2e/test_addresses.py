"""Which addresses the client shows and which it hands to the system: the
navigation filter, new windows from links and window.open, and the end of the
process when windows close."""

import json
import urllib.parse

import pytest

from harness.sites import Response

PRODUCT_HOST = "app.getovra.com"
START_PATH = "/e2enav"
HOME_BLUE = (0x1D, 0x4E, 0xD8)  # the product fixture page; other hosts' page is orange


def start_on(sandbox, **query):
    """The client with its main window on a product page that does what
    `query` asks of the page driver (run=, navigate=, open=, link=, ...)."""
    sandbox.server.route(PRODUCT_HOST, "/",
                         Response.redirect(START_PATH + "?" + urllib.parse.urlencode(query)))
    client = sandbox.start_client()
    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    sandbox.server.wait_for_report("load https://%s%s?*" % (PRODUCT_HOST, START_PATH), timeout=60)
    return client, window


def page_loads(sandbox):
    """The addresses of the documents that ran the page driver, in order."""
    return [m[len("load "):] for m in sandbox.server.reports() if m.startswith("load ")]


def click_middle(sandbox, window, ready="link shown"):
    sandbox.server.wait_for_report(ready)
    sandbox.click(window, window.width // 2, window.height // 2)


# The address a page navigates to, and the canonical form that the system gets.
REFUSED_NAVIGATIONS = [
    ("foreign-host", "https://FOREIGN.example:443/x", "https://foreign.example/x"),
    ("bare-domain", "https://getovra.com/", "https://getovra.com/"),
    ("look-alike", "https://notgetovra.com/", "https://notgetovra.com/"),
    # Not in the sandbox's hosts file: refused when the load fails, before any
    # response could be asked about.
    ("unresolvable-look-alike", "https://evilgetovra.com/", "https://evilgetovra.com/"),
    ("trailing-dot", "https://app.getovra.com./", "https://app.getovra.com./"),
    ("product-host-as-label", "https://app.getovra.com.evil.example/p?q=1#f",
     "https://app.getovra.com.evil.example/p?q=1#f"),
]


@pytest.mark.parametrize("address,handed", [c[1:] for c in REFUSED_NAVIGATIONS],
                         ids=[c[0] for c in REFUSED_NAVIGATIONS])
def test_a_navigation_off_the_product_goes_to_the_system_and_the_page_stays(sandbox,
                                                                            client_binary,
                                                                            address, handed):
    # The page navigates, then (if it is still there) tells where it is.
    client, window = start_on(sandbox, run="location.assign(%s);"
                              "await new Promise(done => setTimeout(done, 2000));"
                              "return location.host + location.pathname;" % json.dumps(address))

    sandbox.recorder.wait_for(handed, timeout=30)
    sandbox.server.wait_for_report('run ok "%s%s"' % (PRODUCT_HOST, START_PATH), timeout=30)
    # Handed over once, and nothing else with it.
    sandbox.recorder.assert_quiet_for(1.0)
    assert sandbox.recorder.lines() == [handed]
    # No other document ever ran in the window (the shell asks about web
    # addresses at their response, so the foreign host may have been asked
    # once; its page never replaced the product's).
    assert [a for a in page_loads(sandbox) if not a.startswith("https://%s/" % PRODUCT_HOST)] == []
    sandbox.wait_for_colour(window, window.width // 4, window.height * 3 // 4, HOME_BLUE,
                            name="still-the-product-page")
    assert len(sandbox.windows(title="Ovra")) == 1
    assert client.running()


def test_an_http_address_on_the_product_host_loads_in_the_window(sandbox, client_binary):
    client, window = start_on(sandbox, navigate="http://app.getovra.com/plain")

    sandbox.server.wait_for_report("load http://app.getovra.com/plain", timeout=30)
    plain = sandbox.server.wait_for_request("/plain", host=PRODUCT_HOST)
    assert plain.scheme == "http" and plain.method == "GET"
    sandbox.recorder.assert_quiet_for(1.0)
    assert len(sandbox.windows(title="Ovra")) == 1
    assert client.running()


# What the main page does, the host and path a new client window then loads
# (None: no window), and what the system gets.
NEW_WINDOW_REQUESTS = [
    ("blank-link-to-subdomain", dict(link="https://other.getovra.com/blank"),
     ("other.getovra.com", "/blank"), []),
    # A named target is not the page script's: the web view's new-window
    # request reaches the hook.
    ("named-link-to-subdomain", dict(link="https://other.getovra.com/named", target="somewhere"),
     ("other.getovra.com", "/named"), []),
    ("open-product-address", dict(open="https://deep.sub.getovra.com/opened"),
     ("deep.sub.getovra.com", "/opened"), []),
    ("blank-link-to-foreign-host", dict(link="https://foreign.example/linked"), None,
     ["https://foreign.example/linked"]),
    ("named-link-to-foreign-host", dict(link="https://foreign.example/named", target="other"),
     None, ["https://foreign.example/named"]),
    ("open-foreign-address", dict(open="https://foreign.example/"), None,
     ["https://foreign.example/"]),
    # The system gets the parser's form of the address, never the page's text.
    ("open-foreign-address-canonical", dict(open="https://FOREIGN.example:443/y"), None,
     ["https://foreign.example/y"]),
    # The web view's own pop-up needs the user's own action: a real click.
    ("open-without-address-after-a-click", dict(open="", after="click"), None, ["about:blank"]),
]


@pytest.mark.parametrize("query,window_on,handed", [c[1:] for c in NEW_WINDOW_REQUESTS],
                         ids=[c[0] for c in NEW_WINDOW_REQUESTS])
def test_a_new_window_request_opens_a_client_window_only_for_the_product(sandbox, client_binary,
                                                                         query, window_on,
                                                                         handed):
    client, window = start_on(sandbox, **query)
    if "link" in query:
        click_middle(sandbox, window)  # a real click: a user gesture for the page
    elif "after" in query:
        click_middle(sandbox, window, ready="waiting for a click")
        sandbox.server.wait_for_report("open returned null")
    else:
        # The page never gets a window object: the web view opens none itself.
        sandbox.server.wait_for_report("open returned null")

    if window_on:
        host, path = window_on
        windows = sandbox.wait_for_windows(2, title="Ovra", timeout=30)
        [second] = [w for w in windows if w.xid != window.xid]
        assert second.content_size == (1280, 800), second
        request = sandbox.server.wait_for_request(path, host=host, timeout=30)
        assert request.scheme == "https" and request.method == "GET"
        sandbox.server.wait_for_report("load https://%s%s" % (host, path), timeout=30)
    else:
        for address in handed:
            sandbox.recorder.wait_for(address, timeout=30)
    # Exactly once: neither a second window nor a second hand-over (the page
    # script, the opener's link handling and the web view's request must not
    # each act on one click).
    sandbox.recorder.assert_quiet_for(1.5)
    assert sandbox.recorder.lines() == handed
    assert len(sandbox.windows(title="Ovra")) == (2 if window_on else 1)
    if window_on:
        assert page_loads(sandbox).count("https://%s%s" % window_on) == 1, page_loads(sandbox)
    # The main window kept its page: a key pressed in it reaches the product
    # page (the only document on the product host; windows overlap here, so
    # their pixels cannot tell).
    sandbox.key(window, "k")
    sandbox.server.wait_for_request("/__report", host=PRODUCT_HOST,
                                    where=lambda r: r.query.get("msg") == "key k")
    assert client.running()


def ask_for_a_window(address):
    """Page code that calls the command itself and tells how it was answered."""
    return ("try { const v = await window.ScriptBridge.core.invoke('open_new_window', "
            "{url: %s}); return 'answered ' + JSON.stringify(v); } "
            "catch (e) { return 'refused ' + String(e); }" % json.dumps(address))


def test_only_the_main_window_may_call_the_command(sandbox, client_binary):
    """Labels are what the access check sees: the command that the main
    window's pages may call is refused to the pages of a later window."""
    second_page = "https://other.getovra.com/second?" + urllib.parse.urlencode(
        {"run": ask_for_a_window("https://foreign.example/from-second")})
    # A named target: the new-window hook opens the second window.
    client, window = start_on(sandbox, run=ask_for_a_window("https://foreign.example/from-main"),
                              link=second_page, target="second")
    sandbox.server.wait_for_report('run ok "answered null"')
    sandbox.recorder.wait_for("https://foreign.example/from-main")

    click_middle(sandbox, window)

    sandbox.wait_for_windows(2, title="Ovra", timeout=30)
    sandbox.server.wait_for_report(
        'run ok "refused Command open_new_window not allowed by ACL"', timeout=30)
    sandbox.recorder.assert_quiet_for(1.0)
    assert sandbox.recorder.lines() == ["https://foreign.example/from-main"]
    assert client.running()


def test_the_process_ends_with_the_last_window_not_with_the_main_one(sandbox, client_binary):
    client, main = start_on(sandbox, open="https://other.getovra.com/second")
    [second] = [w for w in sandbox.wait_for_windows(2, title="Ovra", timeout=30)
                if w.xid != main.xid]
    sandbox.server.wait_for_report("load https://other.getovra.com/second", timeout=30)

    sandbox.close_window(main)

    assert [w.xid for w in sandbox.wait_for_windows(1, title="Ovra", settle=2.0)] == [second.xid]
    assert client.running()
    # The second window still works: its page hears a real key press.
    sandbox.key(second, "k")
    sandbox.server.wait_for_request("/__report", host="other.getovra.com",
                                    where=lambda r: r.query.get("msg") == "key k")

    sandbox.close_window(second)

    assert client.wait_exit(30) == 0
    assert sandbox.windows() == []
