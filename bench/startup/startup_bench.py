#!/usr/bin/env python3
"""Start-up benchmark: the client beside a bare WebKitGTK window of ours.

    startup_bench.py --client build/src/ovra-desktop --bare build/bench/startup/bare_window
                     [--runs 15] [--chromium /usr/bin/chromium] [--only NAME,...]
                     [--artifacts DIR]

As root. It runs inside the end-to-end sandbox (tests/e2e/harness: private
namespaces, the product's host names on the loopback, the test CA, Xvfb, a
session bus and the local HTTPS server), one fresh sandbox and home per run.
Every program opens https://app.getovra.com/, the same fixture page; the page's
driver reports "load <address>" to the server once it has loaded, and that
request's arrival is the load beacon. Measured per run, from the moment the
program is started:

- first request: the server receives GET / for the page;
- load: the load beacon arrives;
- PSS, RSS and USS summed over every process of the program (web view
  helpers included), 2 s after the beacon.

The programs run interleaved (one run of each, then the next round), so drift
of the machine hits all of them alike. Medians and ratios are printed as a
Markdown table at the end.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "tests", "e2e")
sys.path.insert(0, E2E)

from harness import namespace  # noqa: E402

PAGE = "https://app.getovra.com/"
BEACON = "load " + PAGE
SETTLE_S = 2.0
LOAD_TIMEOUT_S = 60

# What the web view needs as root in the sandbox, for every program alike (see
# harness/sandbox.py). Unlike the tests, no render path is forced here: the
# programs choose theirs, or the configuration below does.
BASE_ENV = {
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
    "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
}


def configurations(options):
    """(name, argv builder, extra environment) of each measured program:
    client (its own choice of render path), client-gpu (the user's override
    to the GPU path), bare-gpu and bare-cpu (the bare window on either path),
    chromium."""
    out = [
        ("client", lambda home: [options.client], {}),
        ("client-gpu", lambda home: [options.client], {"GSK_RENDERER": "gl"}),
        ("bare-gpu", lambda home: [options.bare, PAGE], {}),
        ("bare-cpu", lambda home: [options.bare, "--cpu", PAGE], {"GSK_RENDERER": "cairo"}),
    ]
    if options.chromium:
        out.append(("chromium", lambda home: chromium_argv(options.chromium, home), {}))
    if options.only:
        wanted = options.only.split(",")
        out = [c for c in out if c[0] in wanted]
    return out


def chromium_argv(binary, home):
    profile = os.path.join(home, "chromium-profile")
    os.makedirs(profile, exist_ok=True)
    return [binary, "--app=" + PAGE, "--no-sandbox", "--disable-gpu",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--no-first-run", "--no-default-browser-check", "--user-data-dir=" + profile]


def trust_test_ca_for_nss(home, ca_pem_path):
    """Chromium trusts what the user's NSS database trusts, not /etc/ssl/certs."""
    if shutil.which("certutil") is None:
        return False
    db = os.path.join(home, ".pki", "nssdb")
    os.makedirs(db, exist_ok=True)
    subprocess.run(["certutil", "-N", "-d", "sql:" + db, "--empty-password"], check=True,
                   capture_output=True, timeout=30)
    subprocess.run(["certutil", "-A", "-d", "sql:" + db, "-n", "ovra-e2e-test-ca", "-t", "C,,",
                    "-i", ca_pem_path], check=True, capture_output=True, timeout=30)
    return True


# --- memory ------------------------------------------------------------------

def _stat(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[3])  # parent, session


def program_pids(root):
    """The started process and every process below it or in its session."""
    parents, sessions = {}, {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            parents[int(name)], sessions[int(name)] = _stat(int(name))
        except (OSError, ValueError):
            pass
    found = {p for p, s in sessions.items() if s == root} | {root}
    grew = True
    while grew:
        more = {p for p, parent in parents.items() if parent in found} - found
        found |= more
        grew = bool(more)
    return sorted(p for p in found if p in parents)


def memory_kib(root):
    """PSS, RSS and USS (private pages) summed over the program's processes,
    and PSS by process name (in KiB). PSS splits a shared page among every
    process on the machine that maps it, and USS counts the pages that no
    other process maps, so both move with whatever else uses the same
    libraries at the time (other web views, a parallel test run); RSS does not."""
    pss = rss = uss = 0
    by_name = {}
    for pid in program_pids(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                        by_name[name] = by_name.get(name, 0) + int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        uss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss, uss, by_name


# --- one run -----------------------------------------------------------------

def run_once(world, index, name, argv_for, extra_env, artifacts):
    from harness.sandbox import Process, Sandbox

    box = Sandbox(world, os.path.join(namespace.STATE_DIR, "b%d" % index),
                  os.path.join(artifacts, "run-%03d" % index), client_binary=None)
    try:
        box.start(display=True)
        home = box.env["HOME"]
        if name == "chromium":
            trust_test_ca_for_nss(home, os.path.join(namespace.STATE_DIR, "certs",
                                                     "ovra-e2e-test-ca.pem"))
        env = dict(box.env)
        env.update(BASE_ENV)
        env.update(extra_env)
        argv = argv_for(home)
        started = time.time()
        process = Process(argv, env, box.work_dir, box.artifact_dir, "program")
        box._processes.append(process)
        box.server.wait_for_report(BEACON, timeout=LOAD_TIMEOUT_S)
        beacon = next(r for r in box.server.requests(path="/__report")
                      if r.query.get("msg") == BEACON)
        first = next((r for r in box.server.requests(path="/", host="app.getovra.com")), None)
        time.sleep(SETTLE_S)
        pss, rss, uss, by_name = memory_kib(process.pid)
        return {
            "load_ms": (beacon.time - started) * 1000,
            "first_ms": (first.time - started) * 1000 if first else float("nan"),
            "pss_mib": pss / 1024,
            "rss_mib": rss / 1024,
            "uss_mib": uss / 1024,
            "by_name": {name: kib / 1024 for name, kib in by_name.items()},
        }
    finally:
        box.close()


def median(values):
    return statistics.median(values) if values else float("nan")


def report(results, names):
    keys = [("first_ms", "first request ms", "%.0f"), ("load_ms", "load ms", "%.0f"),
            ("pss_mib", "PSS MiB", "%.0f"), ("rss_mib", "RSS MiB", "%.0f"),
            ("uss_mib", "USS MiB", "%.0f")]
    print("\n| program | runs | " + " | ".join(k[1] for k in keys) + " |", flush=True)
    print("|---|---|" + "---|" * len(keys))
    medians = {}
    for name in names:
        rows = results[name]
        medians[name] = {k: median([r[k] for r in rows]) for k, _, _ in keys}
        print("| %s | %d | %s |" % (name, len(rows), " | ".join(
            fmt % medians[name][k] for k, _, fmt in keys)))
    pairs = [("client", "bare-cpu"), ("client", "bare-gpu"), ("client-gpu", "bare-gpu"),
             ("client", "chromium"), ("bare-cpu", "bare-gpu")]
    print("\n| ratio | " + " | ".join(k[1].rsplit(" ", 1)[0] for k in keys) + " |")
    print("|---|" + "---|" * len(keys))
    for a, b in pairs:
        if a in medians and b in medians:
            print("| %s / %s | %s |" % (a, b, " | ".join(
                "%.2f×" % (medians[a][k] / medians[b][k]) for k, _, _ in keys)))
    sys.stdout.flush()


def inside(options):
    artifacts = os.path.abspath(options.artifacts)
    keep = [HERE, E2E, os.getcwd(), artifacts] + [
        p for p in (options.client, options.bare, options.chromium) if p]
    world = namespace.prepare(keep)
    configs = configurations(options)
    results = {name: [] for name, _, _ in configs}
    index = 0
    for round_ in range(options.runs):
        for name, argv_for, extra_env in configs:
            index += 1
            try:
                r = run_once(world, index, name, argv_for, extra_env, artifacts)
            except Exception as e:  # one failed run is reported, not fatal
                print("round %d, %s: failed: %s" % (round_ + 1, name, e), flush=True)
                continue
            results[name].append(r)
            print("round %d, %-10s first %5.0f ms  load %5.0f ms  PSS %5.0f MiB  RSS %5.0f MiB  "
                  "USS %5.0f MiB  (%s)"
                  % (round_ + 1, name, r["first_ms"], r["load_ms"], r["pss_mib"], r["rss_mib"],
                     r["uss_mib"],
                     ", ".join("%s %.0f" % kv for kv in sorted(r["by_name"].items()))),
                  flush=True)
    report(results, [name for name, _, _ in configs])
    return 0


def outside(argv, options):
    if os.geteuid() != 0:
        print("startup_bench: needs root (it runs in private namespaces)", file=sys.stderr)
        return 2
    return namespace.reexec(__file__, argv)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--client", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--chromium", help="a Chromium binary, for a third column")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--only", help="comma-separated names of the programs to run")
    parser.add_argument("--artifacts", default=os.path.join(os.getcwd(), "startup-bench"))
    argv = sys.argv[1:]
    options = parser.parse_args(argv)
    for attr in ("client", "bare", "chromium"):
        if getattr(options, attr):
            setattr(options, attr, os.path.abspath(getattr(options, attr)))
    if namespace.inside():
        return inside(options)
    return outside(argv, options)


if __name__ == "__main__":
    sys.exit(main())
