// The page bridge with a real WebKit web view: pages come from a loopback
// HTTP server under two origins (127.0.0.1 and localhost, same port), call the
// shell through `ScriptBridge` with the shell's real plug-ins and bridge
// scripts, and report what they saw by navigating to /report?<JSON>.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/acl/access_table.hpp"
#include "shell/app_core.hpp"
#include "shell/bridge_scripts.hpp"
#include "shell/gtk/make_backend.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/shell.hpp"
#include "tests/support/page_server.hpp"
#include "tests/support/skip.hpp"
#include "url/percent_encoding.hpp"

namespace ovra::shell {
namespace {

using namespace std::chrono_literals;

using ovra::testing::PageServer;

// What the shell saw; shared with the hooks, which may outlive a test's stack.
struct Record {
    // Guards both fields. The access gate and the navigation hook write them on the loop thread,
    // and the test body reads them after the run.
    std::mutex mutex;
    // Filled by the watching gate installed in SetUp, in the order the commands arrived, whether
    // or not they were allowed.
    std::vector<std::string> commands;  // every command that reached the access test
    // Holds the parsed query of the /report address. Tests check it with is_object or is_array
    // before indexing into it.
    Json report;                        // what the page reported
};

// A table in the form of the client's, for the test server's origin: three
// commands, granted to the window "main" only.
std::shared_ptr<const acl::AccessTable> test_table() {
    // Maps each command key to its grants. Commands with no entry, such as
    // plugin:window|start_dragging, have no grant, and the tests expect them to be refused with
    // the ACL text.
    acl::GrantMap allowed;
    for (const char* key : {"whoami", "plugin:notification|is_permission_granted",
                            "plugin:notification|request_permission"}) {
        acl::CommandGrant grant;
        grant.caller =
            acl::RemotePage{acl::compile_origin_pattern("http://127.0.0.1\\:*/*").value()};
        // Only a window labelled main is admitted. AWindowNotLabelledMainIsRefusedEveryCall
        // depends on this.
        grant.window_patterns.push_back(acl::compile_label_pattern("main").value());
        allowed[key].push_back(std::move(grant));
    }
    return acl::new_access_table({}, std::move(allowed), {}, {}, {}, false);
}

class BridgeGtkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The web view needs an X11 or Wayland display. Without either, the test goes through the
        // skip macro instead of crashing in GTK.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            OVRA_SKIP_OR_FAIL(
                "no display: run under Xvfb (Xvfb :99 & DISPLAY=:99) for the GTK tests");
        }
        AppBuilder builder;
        builder.add_plugin(opener_plugin(OpenerOptions{true}));
        builder.add_plugin(notification_plugin());
        builder.add_plugin(dialog_plugin());
        // Answers only whoami, echoing the window label and page URL the shell attached to the
        // call. Returning false leaves every other command to the rest of the shell.
        builder.set_command_handler([](CommandInvocation& call) {
            if (call.command() != "whoami") return false;
            call.resolve(Json{{"label", call.caller().window_label}, {"url", call.caller().url}});
            return true;
        });
        ApplicationDescription description;
        description.config.identifier = "dev.shell.bridge-test";
        description.access_table = test_table();
        // Both bridge scripts go into every window, which is what gives pages ScriptBridge.core
        // and ScriptBridge.notification.
        description.global_page_scripts = {core_bridge_script(), notification_bridge_script()};
        auto built =
            build_app_core(std::move(builder), std::move(description), gtk::make_backend());
        ASSERT_TRUE(built) << (built ? "" : built.error().debug());
        core = built.value();
        // The real access test, watched.
        core->access_gate() = [record = record, raw = core.get()](const CallerInfo& caller,
                                                                  const std::string& command) {
            {
                std::lock_guard lock(record->mutex);
                // The lock is released before decide runs, so the verdict is never computed while
                // the record is held.
                record->commands.push_back(command);
            }
            return raw->decide(caller, command);
        };
    }

    // Opens `label` on `start` and runs the loop until the page reports.
    void run_page(const std::string& label, const std::string& start,
                  const std::string& window_script = "") {
        // done becomes true once the loop returns. timed_out is atomic because the watchdog thread
        // sets it and this thread reads it after the join.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::atomic<bool> timed_out{false};
        std::thread watchdog([&] {
            std::unique_lock lock(m);
            // With a predicate, wait_for returns false only if 30 s pass while done is still
            // false. Only then is the loop stopped from outside.
            if (!cv.wait_for(lock, 30s, [&] { return done; })) {
                timed_out = true;
                // The quit request goes through post instead of being called directly from the
                // watchdog thread. The lambda's copy of the shared core keeps the core alive for
                // it.
                core->backend().post([c = core] { c->backend().quit(); });
            }
        });
        // run blocks until something quits the loop. The window is built inside the callback, so
        // it exists only once the loop is running.
        core->backend().run([&] {
            auto builder =
                new_window_builder(AppHandle(core), label, url::parse_url(start).value());
            if (!window_script.empty()) builder.add_page_script(window_script);
            // Every address is let through except /report. For /report, the percent-decoded query
            // is stored as the report, the loop is stopped, and the navigation is refused so the
            // page stays.
            builder.set_navigation_hook([record = record, c = core.get()](const url::Url& u) {
                if (u.serialize_path() != "/report") return true;
                std::lock_guard lock(record->mutex);
                record->report =
                    Json::parse(url::percent_decode(u.query.value_or("")), nullptr, false);
                c->backend().quit();
                return false;
            });
            ASSERT_TRUE(build_window(std::move(builder)));
        });
        {
            // done is set under the same mutex the watchdog waits on, before notify_one. That way
            // the wake-up cannot slip between its check and its wait, which would cost the full 30
            // s.
            std::lock_guard lock(m);
            done = true;
        }
        cv.notify_one();
        watchdog.join();
        // Fails the test when the watchdog had to stop a page that never reported.
        ASSERT_FALSE(timed_out) << "the page never reported";
    }

    // Shared with the hooks by capture, so a callback that comes late never reaches a freed
    // record.
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::shared_ptr<AppCore> core;
};

// Reports a settled promise as {ok, value, type}.
constexpr const char* kSettle = R"js(
function settle(p) {
  return p.then(v => ({ok: true, value: v}), e => ({ok: false, value: e, type: typeof e}));
}
function report(value) { location.href = '/report?' + encodeURIComponent(JSON.stringify(value)); }
)js";

TEST_F(BridgeGtkTest, CallsRoundTripWithTheShellsCallerDataAndRefusalsRejectWithTheirText) {
    // The page gathers every result into one object and reports it by navigating. settle turns a
    // rejection into ok false, plus the value and its typeof, so the test can check both the
    // refusal text and that it is a string.
    PageServer server({{"/page", std::string("<script>") + kSettle + R"js(
(async () => {
  report({
    early: await window.__early,
    whoami: await settle(ScriptBridge.core.invoke('whoami', {})),
    dragging: await settle(ScriptBridge.core.invoke('plugin:window|start_dragging')),
    granted: await ScriptBridge.notification.isPermissionGranted(),
    permission: await ScriptBridge.notification.requestPermission(),
    huge: await settle(ScriptBridge.core.invoke('whoami', {pad: 'x'.repeat(1100000)})),
    cyclic: (await settle(ScriptBridge.core.invoke('whoami', (() => { const o = {}; o.o = o; return o; })()))).ok,
    notification: Notification.name,
  });
})();
</script>)js"}});
    // A window script calls at once, at document start.
    run_page("main", server.origin() + "/page?q#f", std::string(R"js(
window.__early = ScriptBridge.core.invoke('whoami', {}).then(v => v.label, e => 'refused: ' + e);
)js"));
    // Pairs with the navigation hook, which wrote the report on the loop thread.
    std::lock_guard lock(record->mutex);
    const Json& r = record->report;
    ASSERT_TRUE(r.is_object()) << r;
    // The window script ran at document start, before the page's own script, and its call was
    // answered for the window labelled main.
    EXPECT_EQ(r["early"], "main");
    EXPECT_EQ(r["whoami"],
              (Json{{"ok", true},
                    {"value", {{"label", "main"}, {"url", server.origin() + "/page?q#f"}}}}));
    // start_dragging has no grant in test_table, so the page gets the ACL refusal as a plain
    // string.
    EXPECT_EQ(r["dragging"],
              (Json{{"ok", false},
                    {"value", "Command plugin:window|start_dragging not allowed by ACL"},
                    {"type", "string"}}));
    EXPECT_EQ(r["granted"], true);
    EXPECT_EQ(r["permission"], "granted");
    // About 1.1 million characters exceed the bridge's size limit. The promise still settles, with
    // the size refusal.
    EXPECT_EQ(r["huge"]["value"], "page call too large");
    // A cyclic object cannot be serialised. Only the failure is checked here, not its text.
    EXPECT_EQ(r["cyclic"], false);
    // Without an application page script, the notification plug-in's own class stands.
    EXPECT_EQ(r["notification"], "ShellNotification");
}

// Calls that the shell cannot read whole still settle, each with its own
// refusal. The grace that tells "settled" from "never settles" stays below the
// page run's 30 s watchdog but far above what a loaded sanitizer run needs to
// carry a MiB through the bridge (a second was not always enough there).
TEST_F(BridgeGtkTest, OversizedDeepAndMalformedCallsRejectTheirOwnPromise) {
    // soon races each call against a 20 s timer, so a call that never settles shows up as
    // 'unsettled' instead of stalling the run. deep wraps an empty array 200 levels down.
    PageServer server({{"/page", std::string("<script>") + kSettle + R"js(
function soon(p) {
  return Promise.race([settle(p), new Promise(done => setTimeout(() => done('unsettled'), 20000))]);
}
let deep = [];
for (let i = 0; i < 200; i++) deep = [deep];
(async () => {
  report(await Promise.all([
    // Over a MiB of UTF-8, under a Mi of UTF-16 units.
    soon(ScriptBridge.core.invoke('whoami', {pad: '\u20ac'.repeat(400000)})),
    soon(ScriptBridge.core.invoke('whoami', {deep})),
    soon(ScriptBridge.core.invoke('whoami', {text: 'a\ud800b'})),
    soon(ScriptBridge.core.invoke('whoami', {})),
  ]));
})();
</script>)js"}});
    // The four calls start together, so each refusal has to land on its own promise and not on a
    // neighbour's.
    run_page("main", server.origin() + "/page");
    std::lock_guard lock(record->mutex);
    auto refused = [](const char* text) {
        return Json{{"ok", false}, {"value", text}, {"type", "string"}};
    };
    ASSERT_TRUE(record->report.is_array()) << record->report;
    EXPECT_EQ(record->report[0], refused("page call too large"));
    // 200 levels of nesting are refused as malformed, and so is the lone surrogate in the next
    // call, which has no UTF-8 form.
    EXPECT_EQ(record->report[1], refused("malformed page call"));
    EXPECT_EQ(record->report[2], refused("malformed page call"));
    // A plain call in the same batch still succeeds.
    EXPECT_EQ(record->report[3]["ok"], true);
}

TEST_F(BridgeGtkTest, PageCodeCannotSwapWhatThePageScriptCalls) {
    // The page saves references to the bridge objects, then tries six ways to replace, redefine or
    // extend them in strict code. Last, it deletes bridge.core in sloppy code, where a failed
    // delete does not throw.
    PageServer server({{"/page", std::string("<script>") + kSettle + R"js(
const bridge = ScriptBridge, core = bridge.core, notification = bridge.notification;
const fake = {invoke: () => Promise.resolve('fake')};
const attempts = {};
const attempt = (name, fn) => { try { fn(); attempts[name] = 'no error'; } catch (e) { attempts[name] = e.name; } };
attempt('core', () => { 'use strict'; bridge.core = fake; });
attempt('notification', () => { 'use strict'; bridge.notification = fake; });
attempt('invoke', () => { 'use strict'; bridge.core.invoke = fake.invoke; });
attempt('redefine', () => Object.defineProperty(bridge, 'core', {value: fake}));
attempt('add', () => { 'use strict'; bridge.extra = fake; });
attempt('window', () => { 'use strict'; window.ScriptBridge = {core: fake}; });
delete bridge.core;
(async () => {
  report({
    attempts,
    same: window.ScriptBridge === bridge && bridge.core === core &&
          bridge.notification === notification && core.invoke !== fake.invoke,
    frozen: Object.isFrozen(bridge) && Object.isFrozen(core) && Object.isFrozen(notification),
    answer: (await settle(ScriptBridge.core.invoke('whoami', {}))).value.label,
  });
})();
</script>)js"}});
    run_page("main", server.origin() + "/page");
    std::lock_guard lock(record->mutex);
    const Json& r = record->report;
    // TypeError from each attempt shows the property or object refused the change instead of
    // taking it quietly.
    for (const char* name : {"core", "notification", "invoke", "redefine", "add", "window"}) {
        EXPECT_EQ(r["attempts"][name], "TypeError") << name;
    }
    // The saved references still match and invoke is unchanged, so neither the attempts nor the
    // delete altered anything.
    EXPECT_EQ(r["same"], true);
    EXPECT_EQ(r["frozen"], true);
    // A real call still works after all the attempts.
    EXPECT_EQ(r["answer"], "main");
}

TEST_F(BridgeGtkTest, WhileANewLoadIsPendingTheShownDocumentIsTheCaller) {
    // The page moves its URL with pushState. It then starts a navigation to /slow and, one second
    // later, calls whoami from the document still on screen.
    PageServer server({{"/shown", std::string("<script>") + kSettle + R"js(
history.pushState(null, '', '/shown/moved');
setTimeout(() => {
  location.href = '/slow';
  setTimeout(async () => report(await settle(ScriptBridge.core.invoke('whoami', {}))), 1000);
}, 100);
</script>)js"}});
    run_page("main", server.origin() + "/shown");
    std::lock_guard lock(record->mutex);
    // The caller URL is the pushState address: neither /shown nor /slow.
    EXPECT_EQ(record->report,
              (Json{{"ok", true},
                    {"value", {{"label", "main"}, {"url", server.origin() + "/shown/moved"}}}}));
}

TEST_F(BridgeGtkTest, TheDragRegionScriptAsksTheWindowModuleForMarkedElementsOnly) {
    // Four mousedowns: a single primary press on the marked region, one on a button inside it, a
    // press with another button on the region, and a double press on it. After 500 ms the page
    // reports an empty object.
    PageServer server(std::map<std::string, std::string>{
        {"/drag", R"js(<div id="bar" data-drag-region><button id="b">x</button></div>
<script>
const press = (id, detail, button = 0) => document.getElementById(id).dispatchEvent(
    new MouseEvent('mousedown', {bubbles: true, cancelable: true, detail, button}));
press('bar', 1); press('b', 1); press('bar', 1, 2); press('bar', 2);
setTimeout(() => { location.href = '/report?' + encodeURIComponent('{}'); }, 500);
</script>)js"}});
    run_page("main", server.origin() + "/drag");
    std::lock_guard lock(record->mutex);
    // Only two presses reached the access test. The single press on the region asked to drag, and
    // the double press asked to toggle maximise. The press on the button and the one with another
    // button sent nothing.
    EXPECT_EQ(record->commands,
              (std::vector<std::string>{"plugin:window|start_dragging",
                                        "plugin:window|internal_toggle_maximize"}));
}

TEST_F(BridgeGtkTest, AWindowNotLabelledMainIsRefusedEveryCall) {
    PageServer server({{"/page", std::string("<script>") + kSettle + R"js(
(async () => {
  report({
    whoami: await settle(ScriptBridge.core.invoke('whoami', {})),
    granted: await settle(ScriptBridge.notification.isPermissionGranted()),
  });
})();
</script>)js"}});
    // The label window-1 matches no grant, so both the app's own command and the plug-in command
    // are refused.
    run_page("window-1", server.origin() + "/page");
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(
        record->report,
        (Json{{"whoami",
               {{"ok", false}, {"value", "Command whoami not allowed by ACL"}, {"type", "string"}}},
              {"granted",
               {{"ok", false},
                {"value", "Command plugin:notification|is_permission_granted not allowed by ACL"},
                {"type", "string"}}}}));
}

TEST_F(BridgeGtkTest, AForeignFrameGetsNoBridgeAndCannotMakeOrForgeACall) {
    // The iframe's address names the server's other origin, so the frame is cross-origin to the
    // host. The frame probes for the bridge, the internal channel and the message handler, then
    // fires requests on its own document and on its parent's. The host counts reply events and
    // reports 1.5 s after the frame's message.
    PageServer server({
        {"/host", std::string("<script>") + kSettle + R"js(
document.addEventListener('shell-ipc-reply', (e) => { window.__replies = (window.__replies || 0) + 1; });
addEventListener('message', (e) => {
  setTimeout(() => report({frame: JSON.parse(e.data), replies: window.__replies || 0}), 1500);
});
</script><iframe src="$OTHER_ORIGIN/frame"></iframe>)js"},
        {"/frame", R"js(<script>
const seen = {
  bridge: typeof window.ScriptBridge,
  internal: typeof window.__shellIpc,
  handler: typeof (window.webkit && window.webkit.messageHandlers &&
                   window.webkit.messageHandlers.shellIpc),
  alert: String(window.alert).includes('[native code]'),
};
document.addEventListener('shell-ipc-reply', () => { seen.reply = true; });
document.dispatchEvent(new CustomEvent('shell-ipc-request',
    {detail: JSON.stringify({id: 1, cmd: 'frame-call', payload: {}})}));
try { parent.document.dispatchEvent(new CustomEvent('shell-ipc-request',
    {detail: JSON.stringify({id: 2, cmd: 'frame-call-parent', payload: {}})})); seen.parent = 'reached'; }
catch (e) { seen.parent = e.name; }
try { seen.top = typeof top.ScriptBridge.core; } catch (e) { seen.top = e.name; }
setTimeout(() => parent.postMessage(JSON.stringify(seen), '*'), 300);
</script>)js"},
    });
    // Nothing in the frame may reach the gate, so record->commands must stay empty.
    run_page("main", server.origin() + "/host");
    std::lock_guard lock(record->mutex);
    const Json& frame = record->report["frame"];
    // None of the shell's scripts runs in a frame, and the channel is not in its reach.
    EXPECT_EQ(frame["bridge"], "undefined");
    EXPECT_EQ(frame["internal"], "undefined");
    EXPECT_EQ(frame["handler"], "undefined");
    // window.alert in the frame is still the browser's own function.
    EXPECT_EQ(frame["alert"], true);
    // Reaching across origins into the parent document, or into top's bridge, throws
    // SecurityError.
    EXPECT_EQ(frame["parent"], "SecurityError");
    EXPECT_EQ(frame["top"], "SecurityError");
    EXPECT_FALSE(frame.contains("reply"));
    // No reply event reached the host either.
    EXPECT_EQ(record->report["replies"], 0);
    // Nothing the frame did reached the shell.
    EXPECT_TRUE(record->commands.empty()) << Json(record->commands);
}

}  // namespace
}  // namespace ovra::shell
