"""How the client ends when its start-up fails: each failure path, forced in
the test build through OVRA_TEST_FAULT, ends the process with code 101 and one
report on standard error, before any page is loaded or update check made."""

import re
import time

import pytest

from harness.sites import UPDATE_HOST

SECURE_ENDPOINT = "The configured updater endpoint must use a secure protocol like `https`."

# fault, the report's prefix, what must follow it, whether the report is the
# only line on standard error (the failures before the shell is built leave
# nothing else to say).
CASES = [
    ("thread", "unable to create thread with 8MiB stack: ", re.compile(r"\S"), True),
    ("description", "", re.compile(r"description\b.*\bfail", re.IGNORECASE), True),
    ("shell", "Erro ao iniciar a aplicação: ", re.compile(re.escape(SECURE_ENDPOINT)), False),
    ("main-window", "Failed to setup app: error encountered during setup hook: ",
     re.compile(r"\S"), False),
]


@pytest.mark.parametrize("fault,prefix,rest,only_line", CASES, ids=[c[0] for c in CASES])
def test_a_failed_start_up_ends_with_code_101_and_one_report(sandbox, test_client, fault, prefix,
                                                             rest, only_line):
    client = test_client(env={"OVRA_TEST_FAULT": fault})

    assert client.wait_exit(60) == 101, client.stderr
    reports = [line for line in client.stderr
               if line.startswith(prefix) and rest.search(line[len(prefix):])]
    assert len(reports) == 1, client.stderr
    if only_line:
        assert client.stderr == reports, client.stderr
    assert client.stdout == []

    # No window was ever shown, no page loaded. The update task starts only
    # after the main window exists, so the update host hears nothing either;
    # the wait gives a detached task the time it would need to be seen.
    time.sleep(3)
    assert sandbox.windows() == []
    assert sandbox.server.requests(host="app.getovra.com") == []
    assert sandbox.server.requests(host=UPDATE_HOST) == []
    assert sandbox.recorder.lines() == []


def test_without_a_fault_the_test_build_starts_normally(sandbox, test_client):
    """The switch alone decides: an unknown value leaves the start-up as it is."""
    client = test_client(env={"OVRA_TEST_FAULT": "none-of-these"})

    sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    sandbox.server.wait_for_report("load https://app.getovra.com/", timeout=60)
    assert client.running()
