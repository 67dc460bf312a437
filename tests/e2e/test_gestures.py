"""What one real press lets the frames of a product page send out of the
client: one window or one address per click or key press, whatever a foreign
frame tries, and what a mail address needs, whoever asks for it."""

from test_hand_over import PRODUCT_HOST, frame_page, run_result, start_on

# The foreign frame covers the whole page. On its n-th real click it tries
# every way out at once: the first thing it asks for is what the click gets.
FLOODING_FRAME = """
const product = 'https://%s/e2egesture';
let clicks = 0;
function follow(href, target) {
  const a = document.createElement('a');
  a.href = href;
  if (target) a.target = target;
  document.body.appendChild(a);
  a.click();
}
function tryAll(n) {
  for (let i = 0; i < 20; i++) {
    window.open(i %% 2 ? product + '?c' + n + '=' + i : 'https://evil.example/c' + n + '-open-' + i);
  }
  for (let i = 0; i < 5; i++) {
    follow(i %% 2 ? product + '?c' + n + '-blank=' + i : 'https://evil.example/c' + n + '-blank-' + i,
           '_blank');
  }
  mailAll(n);
}
function mailAll(n) {
  for (let i = 0; i < 3; i++) follow('mailto:c' + n + '-link-' + i + '@evil.example');
  try { top.location = 'mailto:c' + n + '-top@evil.example'; } catch (e) {}
  location.href = 'mailto:c' + n + '-self@evil.example';
}
const first = {
  1: () => window.open('https://evil.example/c1-first'),
  2: () => mailAll(2),
  3: () => window.open(product + '?c3-first'),
  4: () => window.open('https://evil.example/k4-first'),
};
function act(event) {
  if (!event.isTrusted) return;
  clicks += 1;
  first[clicks]();
  if (clicks !== 2) tryAll(clicks);
  e2eReport('frame acted ' + clicks);
}
document.addEventListener('click', act);
document.addEventListener('keydown', act);
return 'ready';
""" % PRODUCT_HOST


def test_one_click_in_a_foreign_frame_sends_one_address_or_opens_one_window(sandbox,
                                                                           client_binary):
    client, window = start_on(sandbox, frame_page(FLOODING_FRAME))
    sandbox.server.wait_for_report('run ok "ready"', timeout=60)

    def click(n):
        sandbox.click(window, window.width // 2, window.height // 2)
        sandbox.server.wait_for_report("frame acted %d" % n, timeout=30)

    # 20 pop-ups, 5 new-window links, 5 mail addresses: only the first one out.
    click(1)
    assert sandbox.recorder.wait_for("https://evil.example/c1-first", timeout=30)
    sandbox.recorder.assert_quiet_for(2.0)
    assert sandbox.recorder.lines() == ["https://evil.example/c1-first"]
    assert len(sandbox.windows(title="Ovra")) == 1

    # A new click, a new address: of the mail addresses alone, one goes out.
    click(2)
    sandbox.recorder.wait_for(lambda line: line.startswith("mailto:c2-"), timeout=30)
    sandbox.recorder.assert_quiet_for(2.0)
    assert len(sandbox.recorder.lines()) == 2, sandbox.recorder.lines()

    # A product address first: one more client window, and nothing else.
    click(3)
    sandbox.wait_for_windows(2, title="Ovra", timeout=60)
    sandbox.server.wait_for_report("load https://%s/e2egesture?c3-first" % PRODUCT_HOST,
                                   timeout=60)
    sandbox.recorder.assert_quiet_for(2.0)
    assert len(sandbox.recorder.lines()) == 2, sandbox.recorder.lines()
    assert len(sandbox.wait_for_windows(2, title="Ovra", settle=2.0)) == 2

    # A key press in the frame counts as a press too, once.
    sandbox.key(window, "k")
    sandbox.server.wait_for_report("frame acted 4", timeout=30)
    assert sandbox.recorder.wait_for("https://evil.example/k4-first", timeout=30)
    sandbox.recorder.assert_quiet_for(2.0)
    assert len(sandbox.recorder.lines()) == 3, sandbox.recorder.lines()
    assert len(sandbox.windows(title="Ovra")) == 2
    assert client.running()


# WebKitGTK names neither the frame nor the document that starts a navigation
# to an address that it cannot show, and fires no navigate event for one: a
# foreign frame that the user has once clicked may set top.location to such
# an address later, and its action looks exactly like the top document's own.
# So each needs a press of the user's, the product's top document included.
FRAME_TOP_MAIL = """
let refused = 'not refused';
try { top.location = 'mailto:unclicked@evil.example'; } catch (e) { refused = e.name; }
document.addEventListener('click', event => {
  if (!event.isTrusted) return;
  top.location = 'mailto:clicked@evil.example';
  setTimeout(() => {
    top.location = 'mailto:later@evil.example';
    e2eReport('frame asked later');
  }, 1500);
});
return refused;
"""


def test_a_foreign_frame_sends_the_top_document_a_mail_address_only_with_a_click(sandbox,
                                                                                client_binary):
    client, window = start_on(sandbox, frame_page(FRAME_TOP_MAIL))
    # The web view itself refuses a foreign frame's top navigation before any click.
    sandbox.server.wait_for_report('run ok "SecurityError"', timeout=60)
    sandbox.recorder.assert_quiet_for(1.0)
    assert sandbox.recorder.lines() == []

    sandbox.click(window, window.width // 2, window.height // 2)
    assert sandbox.recorder.wait_for("mailto:clicked@evil.example", timeout=30)
    # Once clicked, the frame may navigate the top document without a new
    # action; the address does not leave.
    sandbox.server.wait_for_report("frame asked later", timeout=30)
    sandbox.recorder.assert_quiet_for(2.0)
    assert sandbox.recorder.lines() == ["mailto:clicked@evil.example"]
    assert client.running()


TOP_MAIL = """
document.addEventListener('click', async event => {
  if (!event.isTrusted) return;
  await fetch('/__report?msg=' + encodeURIComponent('fetched after the click'));
  location.href = 'mailto:after-a-click@foreign.example';
});
await fetch('/__report?msg=' + encodeURIComponent('fetched without a click'));
location.href = 'mailto:without-a-click@foreign.example';
await new Promise(done => setTimeout(done, 1000));
return location.pathname;
"""


def test_the_product_top_documents_mail_address_after_an_await_needs_a_click(sandbox,
                                                                             client_binary):
    client, window = start_on(sandbox, TOP_MAIL)
    # Without any action of the user's: the web view cannot tell it from a
    # clicked frame's (see above), so it is dropped, and the page stays.
    assert run_result(sandbox) == "/e2ehand"
    sandbox.recorder.assert_quiet_for(1.0)
    assert sandbox.recorder.lines() == []

    # A click, then an await: the click still counts, and the address leaves once.
    sandbox.click(window, window.width // 2, window.height // 2)
    sandbox.server.wait_for_report("fetched after the click", timeout=30)
    assert sandbox.recorder.wait_for("mailto:after-a-click@foreign.example", timeout=30)
    sandbox.recorder.assert_quiet_for(1.5)
    assert sandbox.recorder.lines() == ["mailto:after-a-click@foreign.example"]
    assert client.running()
