"""Start-up and end of the client: the main window on the product's address,
the update check at start-up, the end when the window is closed, and the
start-up failure without a display."""

import re
import threading

import pytest

from harness.sites import UPDATE_HOST, UPDATE_MANIFEST_PATH, Response

PRODUCT_HOME = "https://app.getovra.com/"
PAGE_BLUE = (0x1D, 0x4E, 0xD8)  # the background of the fixture home page


# GLib's reports of a programming error (a bad object, a failed assertion).
GLIB_FAULT = re.compile(r"(GLib-GObject-WARNING|-CRITICAL) \*\*")


def _glib_faults(client):
    return [line for line in client.stderr if GLIB_FAULT.search(line)]


def _update_lines(client):
    return [line for line in client.stdout if line.startswith(("Atualização", "Usuário",
                                                                "Baixando", "Download"))] + \
        [line for line in client.stderr if line.startswith("Erro ao verificar atualizações")]


def test_main_window_shows_the_product_home_page(sandbox, client_binary):
    client = sandbox.start_client()

    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    assert window.content_size == (1280, 800), window
    home = sandbox.server.wait_for_request("/", host="app.getovra.com", timeout=60)
    assert home.scheme == "https" and home.method == "GET" and home.sni == "app.getovra.com"
    # The page's own script ran in the window.
    sandbox.server.wait_for_report("load " + PRODUCT_HOME, timeout=60)

    # The update check asks the update host once; "204 No Content" (the
    # server's default) means no newer release, which leaves no console line.
    manifest = sandbox.server.wait_for_request(UPDATE_MANIFEST_PATH, host=UPDATE_HOST,
                                               timeout=60)
    assert manifest.scheme == "https" and manifest.method == "GET"

    # The page is drawn in the window (away from the page's centred text).
    sandbox.wait_for_colour(window, window.width // 4, window.height * 3 // 4, PAGE_BLUE,
                            timeout=30, name="main-window")

    # Still one window, no dialog, and nothing handed to the system.
    sandbox.recorder.assert_quiet_for(1.0)
    assert [w.title for w in sandbox.windows()] == ["Ovra"]
    assert len(sandbox.server.requests(UPDATE_MANIFEST_PATH, host=UPDATE_HOST)) == 1
    assert _update_lines(client) == []
    assert _glib_faults(client) == []
    assert client.running()


def test_closing_the_main_window_ends_the_process_with_code_0(sandbox, client_binary):
    client = sandbox.start_client()
    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    sandbox.server.wait_for_report("load " + PRODUCT_HOME, timeout=60)

    sandbox.close_window(window)

    assert client.wait_exit(30) == 0
    assert sandbox.windows() == []
    assert _glib_faults(client) == []


def test_closing_the_window_ends_the_process_while_the_update_check_waits(sandbox,
                                                                          client_binary):
    """The update task is detached: a manifest that never comes holds nothing up."""
    answered = threading.Event()

    def stall(request):
        answered.wait(120)
        return Response(204)

    sandbox.server.route(UPDATE_HOST, UPDATE_MANIFEST_PATH, stall)
    try:
        client = sandbox.start_client()
        [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
        sandbox.server.wait_for_request(UPDATE_MANIFEST_PATH, host=UPDATE_HOST, timeout=60)

        sandbox.close_window(window)

        assert client.wait_exit(30) == 0
        assert _update_lines(client) == []
    finally:
        answered.set()


@pytest.mark.no_display
def test_without_a_display_start_up_fails_with_code_101(sandbox, client_binary):
    client = sandbox.start_client(display=False)

    assert client.wait_exit(60) == 101
    prefix = "Erro ao iniciar a aplicação: "
    reports = [line for line in client.stderr if line.startswith(prefix)]
    assert len(reports) == 1 and reports[0][len(prefix):].strip(), client.stderr
    # The shell was never built: no page was loaded and no update check made.
    assert sandbox.server.requests() == []
    assert client.stdout == []
