"""Checks of the sandbox itself, with a stand-in web-view program, so that a
failing client test can be told apart from a broken sandbox."""

import re

import pytest

from harness.sites import UPDATE_HOST, UPDATE_MANIFEST_PATH


@pytest.mark.no_display
def test_names_and_trust_reach_the_local_server_over_curl(sandbox):
    """libcurl (OpenSSL) resolves the real host names to the local server and
    trusts its certificate through the system bundle alone."""
    sandbox.server.serve_update_manifest({"version": "9.9.9"})
    curl = sandbox.start_program(
        ["curl", "-sS", "--max-time", "20", "https://" + UPDATE_HOST + UPDATE_MANIFEST_PATH],
        display=False)
    assert curl.wait_exit(30) == 0, curl.stderr
    assert curl.stdout == ['{"version": "9.9.9"}']
    request = sandbox.server.wait_for_request(UPDATE_MANIFEST_PATH, host=UPDATE_HOST)
    assert request.scheme == "https" and request.sni == UPDATE_HOST

    plain = sandbox.start_program(["curl", "-sS", "--max-time", "20", "-o", "/dev/null", "-w",
                                   "%{http_code}", "http://foreign.example/x"], display=False)
    assert plain.wait_exit(30) == 0 and plain.stdout == ["200"]

    # A certificate that no trusted authority signed is refused.
    bad = sandbox.start_program(["curl", "-sS", "--max-time", "20", "https://untrusted.example/"],
                                display=False)
    assert bad.wait_exit(30) == 60  # CURLE_PEER_FAILED_VERIFICATION
    assert sandbox.server.tls_failures()


@pytest.mark.no_display
def test_handing_an_address_to_the_system_reaches_the_recorder(sandbox):
    """`gio open` goes the same way as the client's hand-off: the default
    program for the address's scheme."""
    # The last three must never come from the client: the recorder sees them
    # if they ever do (a local file as its path).
    for address, recorded in (("mailto:someone@foreign.example?subject=a%20b", None),
                              ("tel:+5511999999999", None), ("https://evil.example/a?b=c#d", None),
                              ("about:blank", None), ("file:///etc/hostname", "/etc/hostname"),
                              ("javascript:void(0)", None), ("ovratest:x", None)):
        gio = sandbox.start_program(["gio", "open", address], display=False)
        assert gio.wait_exit(30) == 0, gio.stderr
        assert sandbox.recorder.wait_for(recorded or address)


def test_web_view_window_loads_hands_off_and_closes(sandbox, probe_binary):
    """A WebKitGTK window under the sandbox display: TLS to the product host,
    the page driver's report, a hand-off to the recorder, window listing,
    screenshot and WM_DELETE_WINDOW."""
    probe = sandbox.start_program(
        [probe_binary, "https://app.getovra.com/?navigate=https://evil.example/away"],
        env={"PROBE_TITLE": "Probe"})
    [window] = sandbox.wait_for_windows(1, title="Probe", timeout=60)
    assert (window.width, window.height) == (1280, 800)
    assert window.pid is None or window.pid == probe.pid
    sandbox.server.wait_for_request("/", host="app.getovra.com", scheme="https", timeout=60)
    sandbox.server.wait_for_report("load https://app.getovra.com/?navigate=*", timeout=60)
    assert sandbox.recorder.wait_for("https://evil.example/away", timeout=30)
    probe.wait_for_stdout(re.compile(r"^navigation handed-off https://evil\.example/away"))
    assert not sandbox.server.requests(host="evil.example")
    sandbox.screenshot("probe")
    sandbox.close_window(window)
    assert probe.wait_exit(30) == 0
    assert sandbox.windows() == []


def test_real_pointer_and_keys_reach_the_page(sandbox, probe_binary):
    probe = sandbox.start_program(
        [probe_binary, "https://app.getovra.com/?link=https://foreign.example/clicked"])
    [window] = sandbox.wait_for_windows(1, timeout=60)
    sandbox.server.wait_for_report("link shown", timeout=60)

    sandbox.key(window, "x")
    sandbox.server.wait_for_report("key x")
    sandbox.click(window, 200, 300)
    sandbox.server.wait_for_report("click 200,300")
    # A real click on a link aimed at another window is a new-window request.
    assert sandbox.recorder.wait_for("https://foreign.example/clicked")
    assert not sandbox.server.requests(host="foreign.example")
    sandbox.close_window(window)
    assert probe.wait_exit(30) == 0
