"""Bounded waits: every wait of the harness ends, with a message that says what
was awaited and what was seen instead."""

import os
import time

# Slow machines (a loaded CI, a debug build) can stretch every wait at once.
SCALE = float(os.environ.get("OVRA_E2E_TIMEOUT_SCALE", "1") or 1)


class Timeout(AssertionError):
    pass


def scaled(seconds):
    return seconds * SCALE


def wait_on(cond, pick, timeout, describe):
    """Waits on a threading.Condition until pick() (called with it held)
    returns something other than None."""
    deadline = time.monotonic() + scaled(timeout)
    with cond:
        while True:
            found = pick()
            if found is not None:
                return found
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout("after %.0f s: %s" % (scaled(timeout), describe()))
            cond.wait(min(left, 0.5))


def wait_until(probe, timeout, describe, interval=0.1):
    """Calls probe() until it returns something other than None or False."""
    deadline = time.monotonic() + scaled(timeout)
    while True:
        found = probe()
        if found is not None and found is not False:
            return found
        if time.monotonic() >= deadline:
            raise Timeout("after %.0f s: %s" % (scaled(timeout), describe()))
        time.sleep(interval)
