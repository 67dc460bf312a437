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
- first paint: the first moment a point inside the window shows the page's
  own background colour (the display is read every few milliseconds);
- PSS, RSS and USS summed over every process of the program (web view
  helpers included), 2 s after the beacon;
- idle CPU: the CPU time of all those processes from 2 s after the beacon
  to --idle seconds later, as a share of one core (the page is static);
- with --windows N: the page asks for N more windows of itself, and the PSS
  and RSS that each adds, once they have all loaded and settled.

The programs run interleaved (one run of each, then the next round), so drift
of the machine hits all of them alike. Medians and ratios are printed as a
Markdown table at the end, with the median of the paired ratios (client's
run over Chromium's run of the same round) beside the ratio of medians.
"""

import argparse
import ctypes
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "tests", "e2e")
sys.path.insert(0, E2E)

from harness import namespace, x11  # noqa: E402

PAGE = "https://app.getovra.com/"
BEACON = "load " + PAGE
SETTLE_S = 2.0
LOAD_TIMEOUT_S = 60
# The fixture page's background (#1d4ed8), and where it is looked for: well
# inside every program's window, away from a title bar of its own.
PAGE_COLOUR = (0x1d, 0x4e, 0xd8)
PAINT_POINT = (200, 200)
PAINT_POLL_S = 0.002
EXTRA_PAGE = "https://app.getovra.com/extra"

# Unlike the tests (harness/sandbox.py), the programs run as users run them:
# WebKit's defaults (its sandbox on, its DMA-BUF renderer), and no render path
# is forced: the programs choose theirs, or the configuration below does.
BASE_ENV = {}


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
    if options.baseline:
        out.append(("client-before", lambda home: [options.baseline], {}))
    if options.chromium:
        out.append(("chromium", lambda home: chromium_argv(options.chromium, home), {}))
    if options.only:
        wanted = options.only.split(",")
        out = [c for c in out if c[0] in wanted]
    return out


def chromium_argv(binary, home):
    profile = os.path.join(home, "chromium-profile")
    os.makedirs(profile, exist_ok=True)
    # Root may not use Chromium's sandbox; its pop-up blocker would stop the
    # page's own window.open calls for extra windows, which the client's
    # command does not need a gesture for.
    return [binary, "--app=" + PAGE, "--no-sandbox", "--disable-gpu",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-popup-blocking", "--no-first-run", "--no-default-browser-check",
            "--user-data-dir=" + profile]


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


def cpu_seconds(root):
    """User and system CPU time of the program's processes so far."""
    ticks = 0
    for pid in program_pids(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                text = f.read()
            fields = text[text.rindex(")") + 2:].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


# What Mesa loads once GL is set up (llvmpipe lives in these; libEGL itself
# is linked into every WebKit process and costs little until then).
GL_LIBRARIES = ("libLLVM", "_dri.so", "libgallium")


def gl_mappers(root):
    """The names of the program's processes that map any of GL_LIBRARIES."""
    out = set()
    for pid in program_pids(root):
        try:
            with open("/proc/%d/maps" % pid) as f:
                maps = f.read()
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
        except OSError:
            continue
        if any(lib in maps for lib in GL_LIBRARIES):
            out.add(name)
    return sorted(out)


# --- first paint ---------------------------------------------------------------

class PaintWatch(threading.Thread):
    """Reads one pixel of the display until it shows the page's colour; the
    moment it first does is the first paint."""

    def __init__(self, display):
        super().__init__(daemon=True)
        self.display = display
        self.painted_at = None
        self.stop = threading.Event()

    def run(self):
        lib = x11._x11()
        lib.XGetImage.restype = ctypes.c_void_p
        lib.XGetImage.argtypes = [ctypes.c_void_p, x11.Window, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetPixel.restype = ctypes.c_ulong
        lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        dpy = lib.XOpenDisplay(self.display.encode())
        root = lib.XDefaultRootWindow(dpy)
        want = (PAGE_COLOUR[0] << 16) | (PAGE_COLOUR[1] << 8) | PAGE_COLOUR[2]
        try:
            while not self.stop.is_set():
                image = lib.XGetImage(dpy, root, PAINT_POINT[0], PAINT_POINT[1], 1, 1,
                                      0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
                if image:
                    pixel = lib.XGetPixel(image, 0, 0) & 0xFFFFFF
                    lib.XDestroyImage(image)
                    if pixel == want:
                        self.painted_at = time.time()
                        return
                time.sleep(PAINT_POLL_S)
        finally:
            lib.XCloseDisplay(dpy)


# --- extra windows -------------------------------------------------------------

def extra_windows_script(name, count, delay_s):
    """Page code that asks for `count` more windows of the page once the
    idle time is over: through the client's command (a product page may call
    it without a gesture), or window.open elsewhere."""
    if name.startswith("client"):
        ask = "await window.ScriptBridge.core.invoke('open_new_window', {url: u});"
    else:
        ask = "window.open(u, 'w' + i, 'popup,width=1280,height=800');"
    return ("<script>window.addEventListener('load', function () { setTimeout(async function () {"
            " for (let i = 0; i < %d; i++) { const u = %s + '?n=' + i; %s } }, %d); });</script>"
            % (count, json.dumps(PAGE), ask, int(delay_s * 1000)))


# Three screens of the page: a scroll bar, which the web view shows for a
# while after the load and then fades out.
TALL_PAGE = "<div style='height:300vh'></div>"


def serve_page_with(server, extra):
    """The page with `extra` markup at the end of its body, for its first
    load; later loads (the extra windows', with a query) get the page as it is."""
    def answer(request):
        response = server.fallback(request)
        if not request.query_string and response.status == 200:
            response.body = response.body.replace(b"</body>", extra.encode() + b"</body>")
        return response
    server.route("app.getovra.com", "/", answer)


# --- one run -----------------------------------------------------------------

def run_once(world, index, name, argv_for, extra_env, artifacts, options):
    from harness.sandbox import Process, Sandbox

    box = Sandbox(world, os.path.join(namespace.STATE_DIR, "b%d" % index),
                  os.path.join(artifacts, "run-%03d" % index), client_binary=None)
    watch = None
    try:
        box.start(display=True)
        home = box.env["HOME"]
        if name == "chromium":
            trust_test_ca_for_nss(home, os.path.join(namespace.STATE_DIR, "certs",
                                                     "ovra-e2e-test-ca.pem"))
        extra = TALL_PAGE if options.tall else ""
        if options.windows and not name.startswith("bare"):
            extra += extra_windows_script(name, options.windows, SETTLE_S + options.idle + 0.5)
        if extra:
            serve_page_with(box.server, extra)
        env = dict(box.env)
        env.update(BASE_ENV)
        env.update(extra_env)
        argv = argv_for(home)
        watch = PaintWatch(box.display)
        watch.start()
        started = time.time()
        process = Process(argv, env, box.work_dir, box.artifact_dir, "program")
        box._processes.append(process)
        box.server.wait_for_report(BEACON, timeout=LOAD_TIMEOUT_S)
        beacon = next(r for r in box.server.requests(path="/__report")
                      if r.query.get("msg") == BEACON)
        first = next((r for r in box.server.requests(path="/", host="app.getovra.com")), None)
        watch.join(timeout=max(0.0, beacon.time + SETTLE_S - time.time()))
        painted = watch.painted_at
        time.sleep(max(0.0, beacon.time + SETTLE_S - time.time()))
        pss, rss, uss, by_name = memory_kib(process.pid)
        cpu_before = cpu_seconds(process.pid)
        time.sleep(options.idle)
        idle_cpu = (cpu_seconds(process.pid) - cpu_before) / options.idle * 100
        out = {
            "load_ms": (beacon.time - started) * 1000,
            "first_ms": (first.time - started) * 1000 if first else float("nan"),
            "paint_ms": (painted - started) * 1000 if painted else float("nan"),
            "idle_pct": idle_cpu,
            "pss_mib": pss / 1024,
            "rss_mib": rss / 1024,
            "uss_mib": uss / 1024,
            "processes": len(program_pids(process.pid)),
            "by_name": {name: kib / 1024 for name, kib in by_name.items()},
            "gl": gl_mappers(process.pid),
        }
        if options.windows and not name.startswith("bare"):
            for i in range(options.windows):
                box.server.wait_for_report("load %s?n=%d" % (PAGE, i), timeout=LOAD_TIMEOUT_S)
            time.sleep(SETTLE_S)
            pss_n, rss_n, _, _ = memory_kib(process.pid)
            out["window_pss_mib"] = (pss_n - pss) / 1024 / options.windows
            out["window_rss_mib"] = (rss_n - rss) / 1024 / options.windows
            out["processes_n"] = len(program_pids(process.pid))
        return out
    finally:
        if watch:
            watch.stop.set()
        box.close()


def median(values):
    return statistics.median(values) if values else float("nan")


KEYS = [("first_ms", "first request ms", "%.0f"), ("load_ms", "load ms", "%.0f"),
        ("paint_ms", "first paint ms", "%.0f"), ("idle_pct", "idle CPU %", "%.1f"),
        ("pss_mib", "PSS MiB", "%.0f"), ("rss_mib", "RSS MiB", "%.0f"),
        ("uss_mib", "USS MiB", "%.0f"), ("processes", "processes", "%.0f"),
        ("window_pss_mib", "PSS per window MiB", "%.1f"),
        ("window_rss_mib", "RSS per window MiB", "%.1f")]
PAIRS = [("client", "chromium"), ("client-before", "chromium"), ("client", "client-before"),
         ("client", "bare-cpu"), ("client", "bare-gpu"),
         ("client-gpu", "bare-gpu"), ("client-gpu", "chromium"), ("bare-cpu", "bare-gpu")]


def report(results, names):
    keys = [k for k in KEYS if any(k[0] in r for rows in results.values() for r in rows)]
    print("\n| program | runs | " + " | ".join(k[1] for k in keys) + " |", flush=True)
    print("|---|---|" + "---|" * len(keys))
    medians = {}
    for name in names:
        rows = results[name]
        medians[name] = {k: median([r[k] for r in rows if k in r]) for k, _, _ in keys}
        print("| %s | %d | %s |" % (name, sum(1 for r in rows if r), " | ".join(
            fmt % medians[name][k] for k, _, fmt in keys)))
    # Ratio of the medians, and the median of the ratios of the runs of one
    # round (paired: both met the same state of the machine).
    print("\n| ratio (of medians / median of paired) | " +
          " | ".join(k[1].rsplit(" ", 1)[0] for k in keys) + " |")
    print("|---|" + "---|" * len(keys))
    for a, b in PAIRS:
        if a not in medians or b not in medians:
            continue
        cells = []
        for k, _, _ in keys:
            paired = [ra[k] / rb[k] for ra, rb in zip(results[a], results[b])
                      if k in ra and k in rb and rb[k]]
            of_medians = medians[a][k] / medians[b][k] if medians[b][k] else float("nan")
            cells.append("%.2f× / %.2f×" % (of_medians, median(paired)))
        print("| %s / %s | %s |" % (a, b, " | ".join(cells)))
    print("\nload average: %s" % open("/proc/loadavg").read().strip())
    sys.stdout.flush()


def inside(options):
    artifacts = os.path.abspath(options.artifacts)
    keep = [HERE, E2E, os.getcwd(), artifacts] + [
        p for p in (options.client, options.bare, options.chromium, options.baseline) if p]
    world = namespace.prepare(keep)
    configs = configurations(options)
    results = {name: [] for name, _, _ in configs}
    index = 0
    print("load average at the start: %s" % open("/proc/loadavg").read().strip(), flush=True)
    for round_ in range(options.runs):
        for name, argv_for, extra_env in configs:
            index += 1
            try:
                r = run_once(world, index, name, argv_for, extra_env, artifacts, options)
            except Exception as e:  # one failed run is reported, not fatal
                print("round %d, %s: failed: %s" % (round_ + 1, name, e), flush=True)
                r = None
            # A failed run leaves a gap, so that the rounds stay paired.
            results[name].append(r or {})
            if not r:
                continue
            print("round %d, %-10s %s  (%s)  load avg %s"
                  % (round_ + 1, name, "  ".join(
                      "%s %s" % (label, fmt % r[k]) for k, label, fmt in KEYS if k in r),
                     ", ".join("%s %.0f" % kv for kv in sorted(r["by_name"].items())) +
                     "; GL driver in: " + (", ".join(r["gl"]) or "none"),
                     open("/proc/loadavg").read().split()[0]), flush=True)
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
    parser.add_argument("--baseline", help="an earlier build of the client, run beside it "
                        "as client-before")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--only", help="comma-separated names of the programs to run")
    parser.add_argument("--idle", type=float, default=10.0,
                        help="seconds of idle CPU measured, from 2 s after the load")
    parser.add_argument("--tall", action="store_true",
                        help="a page three screens tall, with a scroll bar")
    parser.add_argument("--windows", type=int, default=0,
                        help="extra windows the page asks for, for the memory of each")
    parser.add_argument("--artifacts", default=os.path.join(os.getcwd(), "startup-bench"))
    argv = sys.argv[1:]
    options = parser.parse_args(argv)
    for attr in ("client", "bare", "chromium", "baseline"):
        if getattr(options, attr):
            setattr(options, attr, os.path.abspath(getattr(options, attr)))
    if namespace.inside():
        return inside(options)
    return outside(argv, options)


if __name__ == "__main__":
    sys.exit(main())
