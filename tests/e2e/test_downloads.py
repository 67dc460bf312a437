"""What pages may write to the user's disk: downloads are saved only when the
product's own top document starts them, in the download folder, under names
that no file held; a frame's stored data never stays in the temporary folder."""

import json
import os
import sys

import pytest

from harness import waiting
from harness.sites import Response

PRODUCT_HOST = "app.getovra.com"
FOREIGN_HOST = "foreign.example"
IDENTIFIER = "com.ovra.desktop-app"
# The bytes of every foreign download; pages build it from parts, so that the
# whole never stands in an address or in a log of one.
FOREIGN_MARK = b"FOREIGN-PAYLOAD-7f3a"
# The checkout (with its build) may itself lie in the temporary folder, and
# these tests' own source spells the mark.
SOURCE_TREE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
MARK_JS = "['FOREIGN', 'PAYLOAD', '7f3a'].join('-')"


def page(script, body=""):
    """An HTML page that runs `script` (with `report(msg)` for the test)."""
    return Response(200, """<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0">%s<script>
const report = (m) => fetch('/__report?msg=' + encodeURIComponent(m), {cache: 'no-store'});
const MARK = %s;
%s
</script></body></html>""" % (body, MARK_JS, script), content_type="text/html",
                    headers={"Cache-Control": "no-store"})


def attachment(name, body):
    return Response(200, body, content_type="application/octet-stream",
                    headers={"Content-Disposition": 'attachment; filename="%s"' % name,
                             "Cache-Control": "no-store"})


def start_on(sandbox, script, body=""):
    sandbox.server.route(PRODUCT_HOST, "/", Response.redirect("/downloads"))
    sandbox.server.route(PRODUCT_HOST, "/downloads", page(script, body))
    client = sandbox.start_client()
    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    return client, window


def downloads_folder(sandbox):
    # The sandbox sets no XDG user folders.
    return os.path.join(sandbox.env["HOME"], "Downloads")


def files_under(root, skip=()):
    """Every file below `root` (path relative to it), leaving out folders
    named in `skip` (a name, or a whole path)."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in skip and os.path.join(folder, d) not in skip]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)


def holding(root, mark, skip=()):
    """Files below `root` whose bytes hold `mark`."""
    out = []
    for rel in files_under(root, skip):
        path = os.path.join(root, rel)
        try:
            with open(path, "rb") as f:
                if mark in f.read():
                    out.append(rel)
        except OSError:
            pass
    return out


def seed(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


def read_all(folder):
    out = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


# Each way a document of another origin can start a download, run in a frame of
# its own inside the product page. The name each one suggests is unique, so a
# file that arrives anyway says which way got through.
def anchor(href, name):
    return ("const a = document.createElement('a'); a.href = %s; a.download = %s; "
            "document.body.append(a); a.click();" % (href, json.dumps(name)))


FOREIGN_WAYS = {
    "attachment": "location.href = '/attach';",
    "download-attribute": anchor("'/plain'", "notes-b.txt"),
    "data": anchor("'data:application/octet-stream,' + MARK", "notes-data.txt"),
    "blob": anchor("URL.createObjectURL(new Blob([MARK]))", "notes-blob.txt"),
    "redirect": "location.href = '/redirect';",
    "blank-child": """const f = document.createElement('iframe'); document.body.append(f);
const d = f.contentDocument; const a = d.createElement('a');
a.href = 'data:application/octet-stream,' + MARK; a.download = 'notes-blank.txt';
d.body.append(a); a.click();""",
    "srcdoc-child": """const f = document.createElement('iframe');
f.srcdoc = '<a id=l download="notes-srcdoc.txt" href="data:application/octet-stream,' +
  MARK + '">x</a><script>document.getElementById("l").click()<\\/script>';
document.body.append(f);""",
    "nested-foreign": """const f = document.createElement('iframe');
f.src = 'https://evil.example/attach'; document.body.append(f);""",
    # The product's own file, fetched by the frame's navigation: still the
    # frame's download (a cross-origin download attribute is not honoured,
    # so the frame navigates to the attachment).
    "product-file": anchor("'https://app.getovra.com/export'", "export.txt"),
}

# A frame that navigates the top document to the product's attachment: by
# script without a gesture, and through a link aimed at the top that the user
# clicks (without a click, WebKit lets no link or form of a frame of another
# origin navigate the top).
TOP_WAYS = {
    "script": page("top.location.href = 'https://app.getovra.com/export-top';"),
    "clicked-link": page("report('frame link shown');",
                         '<a target="_top" href="https://app.getovra.com/export-top" '
                         'style="position:fixed;inset:0;display:block;background:#b45309">x</a>'),
}

FOREIGN_NAMES = ["notes-a.txt", "notes-b.txt", "notes-c.txt", "notes-d.txt", "notes-data.txt",
                 "notes-blob.txt", "notes-blank.txt", "notes-srcdoc.txt", "notes-click.txt",
                 "export-by-frame.txt", "export-by-top.txt"]

# What the user had before the client started: the names the frames ask for,
# in the download folder and in the home folder.
EXISTING = {"notes-a.txt": b"mine a\n", "notes-b.txt": b"mine b\n"}


def seed_existing(sandbox):
    seed(downloads_folder(sandbox), {k: v.decode() for k, v in EXISTING.items()})
    seed(sandbox.env["HOME"], {k: v.decode() for k, v in EXISTING.items()})


def assert_nothing_foreign_saved(sandbox, saved_by_product):
    """After the client's exit: the download and home folders hold what they
    held (and what the product saved), and no file anywhere in the temporary
    folder, which holds the home folder, has a foreign name or foreign bytes.
    The web view's own profile, whose cache may keep responses, the test's
    own logs and the checkout are left out."""
    home = sandbox.env["HOME"]
    downloads = downloads_folder(sandbox)
    assert read_all(downloads) == dict(EXISTING, **saved_by_product)
    assert read_all(home) == EXISTING
    skip = ("webview", sandbox.artifact_dir, SOURCE_TREE)
    everywhere = files_under("/tmp", skip)
    assert [f for f in everywhere if os.path.basename(f) in FOREIGN_NAMES
            and os.path.dirname(os.path.join("/tmp", f)) not in (home, downloads)] == []
    assert holding("/tmp", FOREIGN_MARK, skip) == []
    assert [f for f in everywhere if os.path.basename(f).startswith(".download-")] == []


def end_after_own_download(sandbox, client, window, name):
    """Waits for the product's own file `name`, checks that the product page
    was never replaced, and ends the client."""
    downloads = downloads_folder(sandbox)
    waiting.wait_until(lambda: os.path.exists(os.path.join(downloads, name)), 30,
                       lambda: "the product's own download never arrived: %r"
                       % os.listdir(downloads))
    assert sandbox.server.reports().count("product ready") == 1
    sandbox.close_window(window)
    assert client.wait_exit(30) == 0


def test_no_download_that_a_foreign_frame_starts_is_saved_anywhere(sandbox, client_binary):
    server = sandbox.server
    seed_existing(sandbox)
    server.route(FOREIGN_HOST, "/attach", attachment("notes-a.txt", FOREIGN_MARK))
    server.route(FOREIGN_HOST, "/plain", Response(200, FOREIGN_MARK, content_type="text/plain"))
    server.route(FOREIGN_HOST, "/redirect", Response.redirect("/attach-c"))
    server.route(FOREIGN_HOST, "/attach-c", attachment("notes-c.txt", FOREIGN_MARK))
    server.route(FOREIGN_HOST, "/attach-click", attachment("notes-click.txt", FOREIGN_MARK))
    server.route("evil.example", "/attach", attachment("notes-d.txt", FOREIGN_MARK))
    server.route(PRODUCT_HOST, "/export", attachment("export-by-frame.txt", b"product"))
    for way, script in FOREIGN_WAYS.items():
        server.route(FOREIGN_HOST, "/way-" + way,
                     page("report('started %s').then(() => { %s });" % (way, script)))
    # A real click in a frame: a gesture of the user's, still not the product's.
    server.route(FOREIGN_HOST, "/way-click", page(
        "document.addEventListener('click', (e) => { if (e.isTrusted) report('frame clicked'); });"
        "report('click frame ready');",
        '<a download="notes-click.txt" href="/attach-click" style="position:fixed;inset:0;'
        'display:block;background:#b45309">download</a>'))
    # The product's own download, after the frames' ones: once it has
    # arrived, theirs had their turn.
    frames = "".join('<iframe src="https://%s/way-%s" width="120" height="60"></iframe>'
                     % (FOREIGN_HOST, way) for way in FOREIGN_WAYS)
    client, window = start_on(sandbox, """
document.getElementById('sentinel').addEventListener('click', () => {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['product sentinel']));
  a.download = 'sentinel.txt';
  a.click();
});
report('product ready');
""", frames + '<iframe src="https://%s/way-click" style="position:fixed;left:0;top:300px;'
        'width:400px;height:300px;border:0"></iframe>'
        '<div id="sentinel" style="position:fixed;left:600px;top:300px;width:400px;'
        'height:300px;background:#1d4ed8"></div>' % FOREIGN_HOST)

    server.wait_for_report("product ready", timeout=60)
    for way in FOREIGN_WAYS:
        server.wait_for_report("started " + way, timeout=60)
    server.wait_for_report("click frame ready", timeout=60)
    left, _, top, _ = window.frame_extents or (0, 0, 0, 0)
    sandbox.click(window, left + 200, top + 450)
    server.wait_for_report("frame clicked", timeout=30)
    # Every way that loads its file did ask for it. (A download attribute's
    # download may be dropped before its request.)
    for host, path in [(FOREIGN_HOST, "/attach"), (FOREIGN_HOST, "/attach-c"),
                       ("evil.example", "/attach"), (PRODUCT_HOST, "/export")]:
        server.wait_for_request(path, host=host, timeout=30)
    sandbox.click(window, left + 800, top + 450)
    end_after_own_download(sandbox, client, window, "sentinel.txt")
    assert_nothing_foreign_saved(sandbox, {"sentinel.txt": b"product sentinel"})


@pytest.mark.parametrize("way", list(TOP_WAYS))
def test_a_frame_that_sends_the_window_to_a_download_saves_nothing(sandbox, client_binary, way):
    server = sandbox.server
    seed_existing(sandbox)
    server.route(PRODUCT_HOST, "/export-top", attachment("export-by-top.txt", b"product"))
    server.route(FOREIGN_HOST, "/way", TOP_WAYS[way])
    server.route(PRODUCT_HOST, "/mine", attachment("mine.txt", b"product's own"))
    client, window = start_on(
        sandbox, "document.getElementById('mine').addEventListener('click', () => {"
        " location.href = '/mine'; }); report('product ready');",
        '<iframe src="https://%s/way" style="position:fixed;left:0;top:0;width:400px;'
        'height:300px;border:0"></iframe><div id="mine" style="position:fixed;left:600px;'
        'top:0;width:400px;height:300px;background:#1d4ed8"></div>' % FOREIGN_HOST)
    server.wait_for_report("product ready", timeout=60)
    left, _, top, _ = window.frame_extents or (0, 0, 0, 0)
    if way == "clicked-link":
        server.wait_for_report("frame link shown", timeout=60)
        sandbox.click(window, left + 200, top + 150)
    server.wait_for_request("/export-top", host=PRODUCT_HOST, timeout=60)
    # The product page stays, and still saves its own files.
    sandbox.click(window, left + 800, top + 150)
    end_after_own_download(sandbox, client, window, "mine.txt")
    assert_nothing_foreign_saved(sandbox, {"mine.txt": b"product's own"})


def test_a_product_download_lands_under_a_free_name_and_tells_the_user(sandbox, client_binary):
    log = os.path.join(sandbox.work_dir, "notifications.jsonl")
    service = sandbox.start_program([sys.executable, os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "fixtures", "bridge",
        "notification_server.py"), log], name="notifications")
    service.wait_for_stdout("ready", timeout=30)
    downloads = downloads_folder(sandbox)
    seed(downloads, {"notes.txt": "the user's own\n"})
    sandbox.server.route(PRODUCT_HOST, "/export", attachment("../notes.txt", b"from the server"))
    # Cut short: the connection ends long before the announced length.
    broken = attachment("broken.txt", b"part")
    broken.headers.append(("Content-Length", "100000"))
    sandbox.server.route(PRODUCT_HOST, "/broken", broken)
    sandbox.server.route(PRODUCT_HOST, "/after", attachment("after.txt", b"after"))

    # Twice the same name from the page, once from the server (its path
    # dropped), each waited for, so the numbers are given in order.
    # Each real click on the page starts the next one.
    client, window = start_on(sandbox, """
function save(href, name) {
  const a = document.createElement('a'); a.href = href; a.download = name; a.click();
}
let step = 0;
document.addEventListener('click', () => {
  step += 1;
  if (step === 1) save(URL.createObjectURL(new Blob(['first'])), 'notes.txt');
  if (step === 2) save('data:text/plain,second', 'notes.txt');
  if (step === 3) location.href = '/export';
  if (step === 4) location.href = '/broken';
  if (step === 5) location.href = '/after';
});
report('product ready');
""")
    sandbox.server.wait_for_report("product ready", timeout=60)

    expected = {"notes.txt": b"the user's own\n"}
    for n, (name, body) in enumerate([("notes (1).txt", b"first"), ("notes (2).txt", b"second"),
                                      ("notes (3).txt", b"from the server")], start=1):
        sandbox.click(window, window.width // 2, window.height // 2)
        expected[name] = body
        waiting.wait_until(lambda: read_all(downloads) == expected or None, 30,
                           lambda: "download folder: %r, expected %r"
                           % (read_all(downloads), expected))

    def notifications():
        with open(log) as f:
            calls = [json.loads(line) for line in f]
        return calls if len(calls) >= 3 else None

    calls = waiting.wait_until(notifications, 30, lambda: "fewer than 3 notifications")
    assert [c["summary"] for c in calls] == ["Download concluído"] * 3
    assert [c["body"] for c in calls] == [
        '"%s" foi salvo na pasta de downloads.' % n
        for n in ("notes (1).txt", "notes (2).txt", "notes (3).txt")]
    # A download that fails leaves nothing, not even a hidden partial file:
    # once the next one has arrived, the folder holds only the whole files.
    sandbox.click(window, window.width // 2, window.height // 2)
    sandbox.server.wait_for_request("/broken", host=PRODUCT_HOST, timeout=30)
    sandbox.click(window, window.width // 2, window.height // 2)
    expected["after.txt"] = b"after"
    waiting.wait_until(lambda: read_all(downloads) == expected or None, 30,
                       lambda: "download folder: %r" % read_all(downloads))
    assert sorted(os.listdir(downloads)) == sorted(expected)
    sandbox.close_window(window)
    assert client.wait_exit(30) == 0


def test_a_frames_large_stored_blobs_leave_nothing_in_the_temporary_folder(sandbox,
                                                                           client_binary):
    before = set(os.listdir("/tmp"))
    # What a client that did not end cleanly left behind goes at the next start.
    own_temp = os.path.join(sandbox.env["XDG_CACHE_HOME"], IDENTIFIER, "tmp")
    seed(os.path.join(own_temp, "run-left"), {"Blob-left": "x"})
    sandbox.server.route(FOREIGN_HOST, "/store", page("""
const open = indexedDB.open('big', 1);
open.onupgradeneeded = () => open.result.createObjectStore('s');
open.onerror = () => report('stored error ' + open.error);
open.onsuccess = async () => {
  const db = open.result;
  try {
    for (let i = 0; i < 6; ++i) {
      const bytes = new Uint8Array(16 * 1024 * 1024); bytes[0] = i;
      await new Promise((done, failed) => {
        const tx = db.transaction('s', 'readwrite');
        tx.objectStore('s').put(new Blob([bytes]), 'k' + i);
        tx.oncomplete = done; tx.onerror = () => failed(tx.error); tx.onabort = () => failed(tx.error);
      });
    }
    report('stored');
  } catch (e) { report('stored error ' + e); }
};
"""))
    client, window = start_on(sandbox, "report('product ready');",
                              '<iframe src="https://%s/store"></iframe>' % FOREIGN_HOST)
    sandbox.server.wait_for_report("stored*", timeout=120)
    sandbox.close_window(window)
    assert client.wait_exit(30) == 0

    blobs = [f for f in files_under("/tmp") if os.path.basename(f).startswith("Blob")]
    assert blobs == []
    assert set(os.listdir("/tmp")) - before == set()
    # The client's own temporary folder went with it.
    assert os.listdir(own_temp) == []
