"""Where page content meets the system: which addresses leave the client and
in what form, pop-ups and program launches from a foreign frame with and
without the user's own click, credential prompts, and the window's page when
it is asked to show about:blank or is redirected off the web."""

import base64
import json
import os
import urllib.parse

import pytest

from harness.sites import Response

PRODUCT_HOST = "app.getovra.com"
START_PATH = "/e2ehand"
HOME_BLUE = (0x1D, 0x4E, 0xD8)  # the product fixture page


def start_on(sandbox, run, env=None):
    """The client with its main window on a product page that runs `run`
    (the body of an async function) once it has loaded."""
    sandbox.server.route(PRODUCT_HOST, "/", Response.redirect(
        START_PATH + "?" + urllib.parse.urlencode({"run": run})))
    client = sandbox.start_client(env=env)
    [window] = sandbox.wait_for_windows(1, title="Ovra", timeout=60)
    sandbox.server.wait_for_report("load https://%s%s?*" % (PRODUCT_HOST, START_PATH), timeout=60)
    return client, window


def run_result(sandbox, timeout=30):
    message = sandbox.server.wait_for_report("run *", timeout=timeout)
    assert message.startswith("run ok "), message
    return json.loads(message[len("run ok "):])


def frame_page(run):
    """A foreign page for a frame that covers the whole product page."""
    return ("const f = document.createElement('iframe');"
            "f.src = %s;"
            "f.style.cssText = 'position:fixed;inset:0;width:100%%;height:100%%;border:0;"
            "z-index:2147483647';"
            "document.body.appendChild(f); return 'framed';"
            % json.dumps("https://foreign.example/frame?" + urllib.parse.urlencode({"run": run})))


# What the foreign frame tries on its own, without any action of the user.
FRAME_WITHOUT_A_CLICK = """
const opened = [window.open('file:///etc/hostname'), window.open('ovratest:x'),
                window.open('https://evil.example/no-click'),
                window.open('javascript://app.getovra.com/%0adocument.title=1'),
                window.open('file://app.getovra.com/etc/hostname')];
document.addEventListener('click', () => {
  window.open('https://evil.example/popup?after=click');
  e2eReport('frame clicked');
});
location.href = 'ovratest:frame-navigation';
await new Promise(done => setTimeout(done, 500));
return opened.map(w => w === null);
"""


def test_a_foreign_frame_reaches_nothing_on_its_own_and_its_pop_up_only_after_a_click(
        sandbox, client_binary):
    client, window = start_on(sandbox, frame_page(FRAME_WITHOUT_A_CLICK))

    assert sandbox.server.wait_for_report('run ok [true,true,true,true,true]', timeout=60)
    # file:, the program's scheme and the pop-up all reached nothing (the
    # recorder takes every one of those schemes, so it would see them).
    sandbox.recorder.assert_quiet_for(2.0)
    assert sandbox.recorder.lines() == []
    assert not sandbox.server.requests(host="evil.example")

    # A real click in the frame: now its pop-up is the user's and goes out.
    sandbox.click(window, window.width // 2, window.height // 2)
    sandbox.server.wait_for_report("frame clicked", timeout=30)
    assert sandbox.recorder.wait_for("https://evil.example/popup?after=click", timeout=30)
    sandbox.recorder.assert_quiet_for(1.0)
    assert sandbox.recorder.lines() == ["https://evil.example/popup?after=click"]
    assert len(sandbox.windows(title="Ovra")) == 1
    assert client.running()


# The product page asks for each through window.open (the client's command)
# and through the opener; only web, mail and phone addresses leave, in the
# parser's form, and never a second window for a product host under another
# scheme.
PRODUCT_PAGE_ADDRESSES = """
const addresses = ['file:///etc/hostname', 'ovratest:x',
                   'javascript://app.getovra.com/%0adocument.title=1',
                   'file://app.getovra.com/etc/hostname',
                   'https://FOREIGN.example:443/canonical', 'mailto:someone@foreign.example',
                   'https://foreign.example/line\\nbreak'];
const opened = addresses.map(a => window.open(a));
const opener = [];
for (const url of ['file:///etc/hostname', 'ovratest:y', 'https://foreign.example/opener\\nline']) {
  try { await ScriptBridge.core.invoke('plugin:opener|open_url', {url}); opener.push('opened'); }
  catch (e) { opener.push(e); }
}
location.href = 'ovratest:navigated';
await new Promise(done => setTimeout(done, 1000));
return {opened, opener, title: document.title, here: location.pathname};
"""


def test_the_product_page_hands_over_only_web_mail_and_phone_addresses_as_parsed(
        sandbox, client_binary):
    client, window = start_on(sandbox, PRODUCT_PAGE_ADDRESSES)

    result = run_result(sandbox)
    assert result == {"opened": [None] * 7,
                      "opener": ["Not allowed to open url file:///etc/hostname",
                                 "Not allowed to open url ovratest:y", "opened"],
                      "title": "Ovra test home", "here": START_PATH}
    handed = ["https://foreign.example/canonical", "mailto:someone@foreign.example",
              "https://foreign.example/linebreak", "https://foreign.example/openerline"]
    for address in handed:
        sandbox.recorder.wait_for(address, timeout=30)
    sandbox.recorder.assert_quiet_for(1.5)
    # One line each: a line break in the page's text never split an argument.
    assert sorted(sandbox.recorder.lines()) == sorted(handed)
    sandbox.wait_for_windows(1, title="Ovra", settle=1.0)
    assert client.running()


# The system's default program, as the recorder, that also writes the
# environment it was started with.
ENVIRONMENT_RECORDER = """#!/usr/bin/python3
import json, os, sys
with open(%r, "a") as f:
    f.write(json.dumps(dict(os.environ)) + "\\n")
with open(%r, "a") as f:
    f.write(" ".join(sys.argv[1:]) + "\\n")
"""


def _environment_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)


def _children(pid):
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return found


def test_a_program_the_client_starts_gets_the_environment_it_started_with(sandbox, client_binary):
    log = os.path.join(sandbox.work_dir, "recorder-environment.jsonl")
    with open(os.path.join(sandbox.bin_dir, "ovra-e2e-recorder"), "w") as f:
        f.write(ENVIRONMENT_RECORDER % (log, sandbox.recorder.log_path))
    # Without a renderer of the user's, the client picks the CPU path here
    # and sets GSK_RENDERER for itself.
    client, window = start_on(sandbox, "window.open('https://foreign.example/env'); return 1;",
                              env={"GSK_RENDERER": None})

    sandbox.recorder.wait_for("https://foreign.example/env", timeout=30)
    # WebKit's own processes have the client's choice...
    web_processes = [p for p in _children(client.pid)
                     if _environment_of(p).get(b"GSK_RENDERER") == b"cairo"]
    assert web_processes, "no process of the client's carries its render path"
    # ...and the user's program only what the client started with, plus what
    # GIO tells a program it launched.
    with open(log) as f:
        [seen] = [json.loads(line) for line in f]
    launched = {"GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID"}
    assert {k: v for k, v in seen.items() if k not in launched} == client.env
    assert client.running()


def _challenge(realm, accepted=None):
    """A route that asks for Basic credentials until it gets `accepted`."""
    def respond(request):
        if accepted and request.headers.get("authorization") == accepted:
            return Response(200, "<!doctype html><body style='background:#1d4ed8'>in"
                            "<script src='/__e2e.js'></script></body>",
                            content_type="text/html; charset=utf-8")
        return Response(401, "who are you?", content_type="text/plain",
                        headers={"WWW-Authenticate": 'Basic realm="%s"' % realm})
    return respond


FOREIGN_CHALLENGES = """
const f = document.createElement('iframe');
f.src = 'https://foreign.example/framed-secret';
document.body.appendChild(f);
await new Promise(done => setTimeout(done, 1500));
location.assign('https://foreign.example/secret');
await new Promise(done => setTimeout(done, 2000));
return location.host;
"""


def test_a_foreign_host_gets_no_credential_prompt_in_any_frame(sandbox, client_binary):
    realm = "Ovra: digite sua senha"
    sandbox.server.route("foreign.example", "/secret", _challenge(realm))
    sandbox.server.route("foreign.example", "/framed-secret", _challenge(realm))
    client, window = start_on(sandbox, FOREIGN_CHALLENGES)

    assert run_result(sandbox) == PRODUCT_HOST
    # The refused top-level address still goes to the system.
    assert sandbox.recorder.wait_for("https://foreign.example/secret", timeout=30)
    asked = sandbox.server.requests(host="foreign.example")
    assert {r.path for r in asked} == {"/secret", "/framed-secret"}, asked
    # No prompt holds the keyboard: typed keys reach the product page, and no
    # credentials ever reach the foreign host.
    sandbox.key(window, "u", "p", "Return")
    sandbox.server.wait_for_report("key Enter", timeout=30)
    sandbox.wait_for_colour(window, window.width // 4, window.height * 3 // 4, HOME_BLUE,
                            name="no-prompt")
    assert [r for r in sandbox.server.requests(host="foreign.example")
            if "authorization" in r.headers] == []
    assert client.running()


def test_a_product_host_challenge_still_prompts(sandbox, client_binary):
    accepted = "Basic " + base64.b64encode(b"u:p").decode()
    sandbox.server.route(PRODUCT_HOST, "/secret", _challenge("Ovra", accepted))
    client, window = start_on(sandbox, "location.assign('/secret'); return 'asked';")

    sandbox.server.wait_for_request("/secret", host=PRODUCT_HOST, timeout=30)
    # The web view's own prompt takes what is typed and sends it on.
    sandbox.screenshot("prompt")
    sandbox.key(window, "u", "Tab", "p", "Return")
    sandbox.server.wait_for_request("/secret", host=PRODUCT_HOST, timeout=30,
                                    where=lambda r: r.headers.get("authorization") == accepted)
    sandbox.server.wait_for_report("load https://%s/secret" % PRODUCT_HOST, timeout=30)
    sandbox.recorder.assert_quiet_for(0.5)
    assert client.running()


HEARTBEAT_THEN_BLANK = """
let beat = 0;
setInterval(() => e2eReport('beat ' + (++beat)), 250);
await new Promise(done => setTimeout(done, 500));
location.assign('about:blank');
return 'asked for about:blank';
"""


def test_about_blank_is_handed_over_and_the_page_keeps_running(sandbox, client_binary):
    client, window = start_on(sandbox, HEARTBEAT_THEN_BLANK)

    assert run_result(sandbox) == "asked for about:blank"
    assert sandbox.recorder.wait_for("about:blank", timeout=30)
    # The same document still beats well after the refusal.
    sandbox.server.wait_for_report("beat 16", timeout=30)
    sandbox.wait_for_colour(window, window.width // 4, window.height * 3 // 4, HOME_BLUE,
                            name="still-the-product-page")
    sandbox.recorder.assert_quiet_for(0.5)
    assert sandbox.recorder.lines() == ["about:blank"]
    assert client.running()


# WebKitGTK 2.50 refuses a redirect off the web itself, before any decision
# of the shell, and shows an empty document in the page's place (see the
# README): what is checked here is what leaves the client.
@pytest.mark.parametrize("target,handed", [("data:text/html,<p>gone", []),
                                           ("about:blank", ["about:blank"])],
                         ids=["data", "about-blank"])
def test_a_redirect_off_the_web_hands_over_only_what_may_leave(sandbox, client_binary, target,
                                                               handed):
    sandbox.server.route(PRODUCT_HOST, "/away", Response.redirect(target))
    client, window = start_on(sandbox, "location.assign('/away'); return 'asked';")

    sandbox.server.wait_for_request("/away", host=PRODUCT_HOST)
    for address in handed:
        sandbox.recorder.wait_for(address, timeout=30)
    sandbox.recorder.assert_quiet_for(2.0)
    assert sandbox.recorder.lines() == handed
    assert len(sandbox.windows(title="Ovra")) == 1
    assert client.running()
