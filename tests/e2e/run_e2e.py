#!/usr/bin/env python3
"""Runs end-to-end tests of the client in a sandbox of their own.

    run_e2e.py --client build/src/ovra-desktop [--test-client PATH] [--probe PATH]
               [--artifacts DIR] [--timeout SECONDS]
               [pytest arguments, e.g. test_startup.py -k close]

The runner re-executes itself as the first process of fresh mount, network and
PID namespaces (see harness/namespace.py), prepares them once, and runs pytest
on this folder (or on the files and options given) there. Exit codes: pytest's,
or 77 when the machine cannot run the tests at all (not root, no Xvfb, no
namespaces), which ctest reports as skipped.
"""

import argparse
import importlib.util
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import namespace  # noqa: E402

SKIP = 77
TOOLS = ("unshare", "mount", "ip", "Xvfb", "dbus-daemon", "openssl", "import", "xdotool")


def _parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--client", help="the client binary under test")
    parser.add_argument("--test-client", help="the test build of the client (fault switches, "
                        "the tests' update key)")
    parser.add_argument("--probe", help="the stand-in web-view program (harness self-test)")
    parser.add_argument("--artifacts", default=os.path.join(os.getcwd(), "e2e-artifacts"),
                        help="where logs and screenshots of each test are kept")
    parser.add_argument("--timeout", type=float, default=1500,
                        help="limit for the whole run, in seconds")
    return parser.parse_known_args(argv)


def _skip(reason):
    # A run that must be whole (scripts/test.sh installs every tool) fails instead.
    if os.environ.get("OVRA_REQUIRE_ALL_TESTS") == "1":
        print("FAILED: end-to-end tests cannot run (OVRA_REQUIRE_ALL_TESTS=1): " + reason,
              flush=True)
        return 1
    print("SKIPPED: end-to-end tests: " + reason, flush=True)
    return SKIP


def outside(argv):
    options, _ = _parse(argv)
    if os.geteuid() != 0:
        return _skip("they need root (they run the client in private mount and network "
                     "namespaces)")
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        return _skip("missing programs: %s (scripts/install-deps.sh installs them)"
                     % ", ".join(missing))
    if importlib.util.find_spec("pytest") is None:
        print("end-to-end tests: %s cannot import pytest; install python3-pytest "
              "(scripts/install-deps.sh does)" % sys.executable, flush=True)
        return 1
    probe = subprocess.run(["unshare", "--mount", "--net", "--pid", "--fork", "true"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    if probe.returncode != 0:
        return _skip("this machine does not allow new namespaces: "
                     + probe.stderr.decode(errors="replace").strip())
    os.makedirs(options.artifacts, exist_ok=True)

    return namespace.reexec(__file__, argv, timeout=options.timeout, name="end-to-end tests")


def inside(argv):
    options, rest = _parse(argv)
    from harness import runtime

    keep = [HERE, os.getcwd(), options.artifacts] + [
        path for path in (options.client, options.test_client, options.probe) if path]
    keep += [arg.split("::", 1)[0] for arg in rest if not arg.startswith("-")]
    runtime.WORLD = namespace.prepare(keep)
    runtime.CLIENT = os.path.abspath(options.client) if options.client else None
    runtime.TEST_CLIENT = os.path.abspath(options.test_client) if options.test_client else None
    runtime.PROBE = os.path.abspath(options.probe) if options.probe else None
    runtime.ARTIFACTS = os.path.abspath(options.artifacts)

    import pytest

    # Test files may be named relative to this folder ("test_startup.py").
    paths = []
    for i, arg in enumerate(rest):
        target = arg.split("::", 1)
        if not arg.startswith("-") and not os.path.exists(target[0]) and \
                os.path.exists(os.path.join(HERE, target[0])):
            rest[i] = os.path.join(HERE, arg)
        if not arg.startswith("-") and os.path.exists(rest[i].split("::", 1)[0]):
            paths.append(rest[i])
    if not paths:
        rest = rest + [HERE]
    return pytest.main(["-p", "no:cacheprovider", "-rs", "-v", "--rootdir", HERE] + rest)


def main():
    argv = sys.argv[1:]
    if namespace.inside():
        return inside(argv)
    return outside(argv)


if __name__ == "__main__":
    sys.exit(main())
