"""Fixtures of the end-to-end tests.

- `sandbox`: a started harness.sandbox.Sandbox for the test (display, session
  bus, local server, recorder); `@pytest.mark.no_display` starts it without
  an X server.
- `client_binary`, `test_client_binary`, `probe_binary`: the programs given
  to the runner; tests that need one are skipped when it was not given.
- `test_client`: starts the client's test build in the sandbox,
  `test_client(args=(), env=None, display=True)` → Process.
- `@pytest.mark.time_limit(seconds)`: the test's own limit (default 240 s,
  times OVRA_E2E_TIMEOUT_SCALE); a test that exceeds it fails.
"""

import os
import re
import signal

import pytest

from harness import namespace, runtime, waiting
from harness.sandbox import Sandbox

DEFAULT_TIME_LIMIT = 240
_counter = [0]


def pytest_configure(config):
    config.addinivalue_line("markers", "no_display: start the sandbox without an X server")
    config.addinivalue_line("markers", "time_limit(seconds): limit for the whole test")


def pytest_collection_modifyitems(config, items):
    if namespace.inside() and runtime.WORLD is not None:
        return
    skip = pytest.mark.skip(reason="end-to-end tests run only through tests/e2e/run_e2e.py, "
                                   "which builds their sandbox")
    for item in items:
        item.add_marker(skip)


@pytest.hookimpl(tryfirst=True, hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "e2e_report_" + report.when, report)


@pytest.fixture(autouse=True)
def _time_limit(request):
    marker = request.node.get_closest_marker("time_limit")
    seconds = waiting.scaled(marker.args[0] if marker else DEFAULT_TIME_LIMIT)

    def expire(signum, frame):
        raise waiting.Timeout("the test ran longer than its limit of %.0f s" % seconds)

    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    yield
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def _program(path, flag, what):
    if not path:
        pytest.skip("no %s was given (%s)" % (what, flag))
    if not os.access(path, os.X_OK):
        pytest.fail("%s %s is not an executable file: is it built?" % (flag, path))
    return path


@pytest.fixture
def client_binary():
    return _program(runtime.CLIENT, "--client", "client binary")


@pytest.fixture
def test_client_binary():
    return _program(runtime.TEST_CLIENT, "--test-client", "test build of the client")


@pytest.fixture
def test_client(sandbox, test_client_binary):
    def start(args=(), env=None, display=True):
        return sandbox.start_client(args=args, env=env, display=display,
                                    binary=test_client_binary)
    return start


@pytest.fixture
def probe_binary():
    return _program(runtime.PROBE, "--probe", "stand-in web-view program")


def _folder_name(nodeid):
    name = nodeid.split("/")[-1].replace(".py::", ".").replace("::", ".")
    return re.sub(r"[^A-Za-z0-9._-]+", "_", name)[:120]


@pytest.fixture
def sandbox(request):
    name = _folder_name(request.node.nodeid)
    # A short work folder: socket paths in it must stay under 108 bytes.
    _counter[0] += 1
    box = Sandbox(runtime.WORLD, os.path.join(namespace.STATE_DIR, "t%d" % _counter[0]),
                  os.path.join(runtime.ARTIFACTS, name), client_binary=runtime.CLIENT)
    try:
        box.start(display=request.node.get_closest_marker("no_display") is None)
        yield box
    finally:
        failed = getattr(request.node, "e2e_report_call", None)
        if failed is not None and failed.failed and box.display:
            try:
                box.screenshot("at-failure")
            except Exception:
                pass
        box.close()
