// The GTK backend with a real WebKit web view, driven through the shell's
// seam: pages come from a loopback HTTP server, and pages report what they saw
// by navigating to /report, which the navigation hook records and refuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_core.hpp"
#include "shell/backend.hpp"
#include "shell/gtk/make_backend.hpp"
#include "shell/page_bridge.hpp"
#include "shell/shell.hpp"
#include "tests/support/page_server.hpp"
#include "tests/support/skip.hpp"

namespace ovra::shell {
namespace {

using namespace std::chrono_literals;

using Pages = std::map<std::string, std::string>;

using ovra::testing::PageServer;

// Contributes two page scripts. The one flagged true shows up only in the main frame, and the one
// flagged false also runs in sub-frames, as frame=all in the order test shows.
class ScriptPlugin : public Plugin {
  public:
    std::string_view name() const override { return "scripts"; }
    std::vector<PageScript> page_scripts() const override {
        return {{"(window.__order = window.__order || []).push('plugin');", true},
                {"(window.__order = window.__order || []).push('all');", false}};
    }
};

// What the hooks saw; shared with the hooks so that a page that outlives its
// test cannot reach freed memory.
struct Record {
    // Guards the fields below. The hooks write them on the loop thread, and the test reads them
    // after run returns.
    std::mutex mutex;
    std::vector<std::string> navigations, new_windows;
    std::string report;
};

// Every address passed here is a literal that parses.
url::Url address(const std::string& text) {
    return url::parse_url(text).value();
}

class GtkShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            OVRA_SKIP_OR_FAIL(
                "no display: run under Xvfb (Xvfb :99 & DISPLAY=:99) for the GTK tests");
        }
    }

    // Builds an app core on the GTK backend and fills in a default identifier when the description
    // has none. On failure it records a non-fatal failure and returns null, so callers ASSERT on
    // the pointer.
    std::shared_ptr<AppCore> make_app(AppBuilder builder = {},
                                      ApplicationDescription description = {}) {
        if (description.config.identifier.empty()) description.config.identifier = "dev.shell.test";
        auto core = build_app_core(std::move(builder), std::move(description), gtk::make_backend());
        EXPECT_TRUE(core) << (core ? "" : core.error().debug());
        return core ? core.value() : nullptr;
    }

    // Runs the loop until a hook quits it, or gives up after `limit`.
    void run(AppCore& core, std::function<void()> on_ready, std::chrono::seconds limit = 30s) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::atomic<bool> timed_out{false};
        std::thread watchdog([&] {
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, limit, [&] { return done; })) {
                timed_out = true;
                // core is captured by reference. This holds because the watchdog is joined before
                // run returns.
                core.backend().post([&core] { core.backend().quit(); });
            }
        });
        core.backend().run(std::move(on_ready));
        {
            std::lock_guard lock(m);
            done = true;
        }
        cv.notify_one();
        watchdog.join();
        EXPECT_FALSE(timed_out) << "the page never reported";
    }

    // A navigation hook that admits pages of the server, records every address
    // and ends the loop at /report.
    static NavigationHook recording_hook(std::shared_ptr<Record> record, AppCore* core,
                                         std::vector<std::string> refused = {}) {
        // Each href is recorded under the lock, before any decision. /report stores the raw query,
        // stops the loop and is refused. An address containing any string in refused is refused
        // too. Everything else passes only if its scheme is http.
        return [record, core, refused](const url::Url& u) {
            const std::string href = u.href();
            std::lock_guard lock(record->mutex);
            record->navigations.push_back(href);
            if (u.serialize_path() == "/report") {
                record->report = u.query.value_or("");
                core->backend().quit();
                return false;
            }
            for (const auto& r : refused) {
                if (href.find(r) != std::string::npos) return false;
            }
            // Addresses such as about:blank fail here because they are not http, so the hook
            // refuses them.
            return u.scheme == "http";
        };
    }
};

// Runs in a re-executed child process. Unsetting the display variables there cannot touch this
// process, and GTK's one-time initialisation is still fresh in the child.
TEST(GtkBackendNoDisplayTest, InitReportsTheMissingDisplayAsARuntimeError) {
    // A fresh process (re-executed, not forked): GTK initialises once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            auto ready = gtk::make_backend()->init(AppIdentity{"dev.shell.test", "Test", {}, {}});
            std::fprintf(stderr, "%s\n", ready ? "initialised" : ready.error().debug().c_str());
            std::exit(ready ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), R"(Runtime\("cannot open display: "\))");
}

// Two applications in one process: a label open in one is unknown to the
// other's backend.
TEST_F(GtkShellTest, EachBackendKnowsOnlyItsOwnWindows) {
    auto first = make_app();
    ApplicationDescription other;
    other.config.identifier = "dev.shell.test-other";
    auto second = make_app({}, std::move(other));
    // Two cores live in one process. A window opened through first must stay unknown to second's
    // backend.
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(build_window(new_window_builder(AppHandle(first), "main", address("about:blank"))));
    EXPECT_TRUE(first->backend().toggle_maximize("main"));
    auto unknown = second->backend().toggle_maximize("main");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().debug(), R"(Window("no open window `main`"))");
}

TEST_F(GtkShellTest, PageScriptsRunInOrderInTheMainFrameOnlyAndFramesAreNotReported) {
    // The main page reports its own script order, the order the frame sends by postMessage, and
    // the inner size of the window.
    PageServer server(Pages{
        {"/", R"(<html><body><iframe src="/frame"></iframe><script>
addEventListener('message', (e) => {
  location.href = '/report?' + new URLSearchParams({
    main: (window.__order || []).join(','), frame: e.data,
    size: innerWidth + 'x' + innerHeight});
});</script></body></html>)"},
        {"/frame",
         R"(<script>parent.postMessage((window.__order || []).join(',') || 'none', '*');</script>)"},
    });
    AppBuilder builder;
    builder.add_plugin(std::make_unique<ScriptPlugin>());
    ApplicationDescription description;
    description.global_page_scripts = {"(window.__order = window.__order || []).push('global');"};
    auto core = make_app(std::move(builder), std::move(description));
    ASSERT_TRUE(core);
    auto record = std::make_shared<Record>();
    run(*core, [&] {
        ASSERT_TRUE(build_window(
            new_window_builder(AppHandle(core), "main", address(server.origin() + "/"))
                .set_title("Ovra shell test")
                .set_inner_size(1280, 800)
                .add_page_script("(window.__order = window.__order || []).push('window');")
                .set_navigation_hook(recording_hook(record, core.get()))));
    });
    std::lock_guard lock(record->mutex);
    // In the main frame, the plug-in's scripts come first, then the global one, then the window's
    // own. The frame saw only the script not limited to the main frame, and the size matches
    // set_inner_size.
    EXPECT_EQ(record->report, "main=plugin%2Call%2Cglobal%2Cwindow&frame=all&size=1280x800");
    // The sub-frame's own load never reached the hook.
    ASSERT_EQ(record->navigations.size(), 2u);
    EXPECT_EQ(record->navigations[0], server.origin() + "/");
}

TEST_F(GtkShellTest, ARefusedNavigationIsCancelledAndThePageStays) {
    // The document's own timer reports at the end, so it outlived every
    // refusal: a refused about:blank, which WebKit shows without asking at any
    // response, must not replace it either. A mailto: address without the
    // user's own action is dropped without asking the hook at all.
    PageServer server(Pages{
        {"/a", R"(<script>
setTimeout(() => { location.href = '/refused'; }, 100);
setTimeout(() => { location.href = 'mailto:someone@example.com'; }, 700);
setTimeout(() => { location.assign('about:blank'); }, 1000);
setTimeout(() => { location.href = '/report?still=a'; }, 1600);
</script>)"},
        {"/refused", "<p>must not show</p>"},
    });
    auto core = make_app();
    ASSERT_TRUE(core);
    auto record = std::make_shared<Record>();
    run(*core, [&] {
        ASSERT_TRUE(build_window(
            new_window_builder(AppHandle(core), "main", address(server.origin() + "/a"))
                .set_navigation_hook(recording_hook(record, core.get(), {"/refused"}))));
    });
    std::lock_guard lock(record->mutex);
    // Only a page that stayed on /a can have sent the last report.
    EXPECT_EQ(record->report, "still=a");
    // /refused was refused by its string and about:blank because it is not http. mailto: never
    // reached the hook at all.
    EXPECT_EQ(record->navigations,
              (std::vector<std::string>{server.origin() + "/a", server.origin() + "/refused",
                                        "about:blank", server.origin() + "/report?still=a"}));
}

// Pop-ups need the user's own action (the end-to-end tests click for real):
// a page's window.open on its own reaches nothing.
TEST_F(GtkShellTest, PopUpsWithoutAUserActionNeverReachTheHookAndOpenNothing) {
    // Neither window.open call comes from a user action, so both must return null.
    PageServer server(Pages{
        {"/", R"(<script>
const a = window.open('/popup', 'x', 'width=200,height=100');
const b = window.open();
setTimeout(() => { location.href = '/report?' + new URLSearchParams({a: a === null, b: b === null}); }, 500);
</script>)"},
    });
    auto core = make_app();
    ASSERT_TRUE(core);
    auto record = std::make_shared<Record>();
    run(*core, [&] {
        ASSERT_TRUE(build_window(
            new_window_builder(AppHandle(core), "main", address(server.origin() + "/"))
                .set_navigation_hook(recording_hook(record, core.get()))
                .set_new_window_hook([record](const url::Url& u, const WindowFeatures&) {
                    std::lock_guard lock(record->mutex);
                    record->new_windows.push_back(u.href());
                    return NewWindowDecision::Deny;
                })));
    });
    std::lock_guard lock(record->mutex);
    // The new-window hook was never asked.
    EXPECT_TRUE(record->new_windows.empty());
    EXPECT_EQ(record->report, "a=true&b=true");
    // Only the main window is open.
    EXPECT_EQ(core->open_windows(), 1u);
}

// The page uses the raw shell-ipc-request and shell-ipc-reply events without ScriptBridge. It also
// checks that the native message handler is not visible from the page's own world.
TEST_F(GtkShellTest, PageCallsReachTheCoreOnlyThroughTheBridgeWorld) {
    PageServer server(Pages{
        {"/bridge", R"(<script>
const visible = typeof (window.webkit && window.webkit.messageHandlers &&
                        window.webkit.messageHandlers.shellIpc);
const replies = [];
document.addEventListener('shell-ipc-reply', (e) => {
  replies.push(e.detail);
  if (replies.length === 2)
    location.href = '/report?' + new URLSearchParams({visible, r1: replies[0], r2: replies[1]});
});
for (const [id, cmd] of [[1, 'whoami'], [2, 'plugin:nobody|x']])
  document.dispatchEvent(new CustomEvent('shell-ipc-request',
      {detail: JSON.stringify({id, cmd, payload: {}})}));
</script>)"},
    });
    AppBuilder builder;
    builder.set_command_handler([](CommandInvocation& call) {
        if (call.command() != "whoami") return false;
        call.resolve(Json{{"label", call.caller().window_label}, {"url", call.caller().url}});
        return true;
    });
    auto core = make_app(std::move(builder));
    ASSERT_TRUE(core);
    // "whoami" goes through; everything else meets the real test, which the
    // description (no table) makes refuse.
    core->access_gate() = [raw = core.get()](const CallerInfo& caller, const std::string& command) {
        if (command != "whoami") return raw->decide(caller, command);
        acl::AccessDecision admitted;
        admitted.allowed = true;
        admitted.target = acl::parse_command(command);
        return CallAccess(nullptr, std::move(admitted));
    };
    auto record = std::make_shared<Record>();
    run(*core, [&] {
        ASSERT_TRUE(build_window(
            new_window_builder(AppHandle(core), "main", address(server.origin() + "/bridge"))
                .set_navigation_hook(recording_hook(record, core.get()))));
    });
    std::lock_guard lock(record->mutex);
    ASSERT_FALSE(record->report.empty());
    // The raw query is parsed behind the server's origin so its query field can be read the same
    // way the page wrote it.
    auto params = url::parse_url(server.origin() + "/report?" + record->report).value();
    // Decode the three values through the page's own serialisation.
    auto value = [&](const std::string& key) {
        // Adding & at both ends means "&key=" matches a whole key at any position, and there is
        // always a closing & to stop at.
        const std::string q = "&" + params.query.value_or("") + "&";
        const auto at = q.find("&" + key + "=");
        // The value starts just past "&key=", which is the key's length plus two characters. It
        // ends at the next & after that point.
        std::string raw = q.substr(at + key.size() + 2, q.find('&', at + 1) - at - key.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Undoes form encoding: + becomes a space, and %XX becomes the byte with that hex
            // value. For example, "a%2Cb" decodes to "a,b".
            if (raw[i] == '+')
                out += ' ';
            else if (raw[i] == '%' && i + 2 < raw.size()) {
                out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                out += raw[i];
        }
        return out;
    };
    // The page's own world cannot see the shellIpc message handler.
    EXPECT_EQ(value("visible"), "undefined");
    EXPECT_EQ(Json::parse(value("r1")),
              (Json{{"id", 1},
                    {"ok", true},
                    {"value", {{"label", "main"}, {"url", server.origin() + "/bridge"}}}}));
    EXPECT_EQ(
        Json::parse(value("r2")),
        (Json{{"id", 2}, {"ok", false}, {"value", "Command plugin:nobody|x not allowed by ACL"}}));
}

TEST_F(GtkShellTest, TheDescriptionsIconBecomesTheWindowsIcon) {
    // The icon is read back through xprop, so without xprop the check cannot run.
    if (std::system("command -v xprop >/dev/null 2>&1") != 0) OVRA_SKIP_OR_FAIL("xprop is missing");
    PageServer server(Pages{{"/", "<script>location.href = '/report?loaded';</script>"}});
    ApplicationDescription description;
    description.config.identifier = "dev.shell.icon-test";
    // A 32 by 32 icon where every pixel is the same and fully opaque, at four RGBA bytes each.
    WindowIcon icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        icon.rgba[i] = 207, icon.rgba[i + 1] = 220, icon.rgba[i + 2] = 79, icon.rgba[i + 3] = 255;
    }
    description.default_window_icon = icon;
    auto core = make_app({}, std::move(description));
    ASSERT_TRUE(core);
    auto record = std::make_shared<Record>();
    run(*core, [&] {
        ASSERT_TRUE(
            build_window(new_window_builder(AppHandle(core), "main", address(server.origin() + "/"))
                             .set_title("shell icon test")
                             .set_navigation_hook(recording_hook(record, core.get()))));
    });
    std::string out;
    // xprop finds the window by the title set below and prints the icon property as 32-bit decimal
    // numbers. Reading stops once about 100000 bytes have been collected.
    if (FILE* p = popen("xprop -name 'shell icon test' -notype 32c _NET_WM_ICON 2>&1", "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0 && out.size() < 100000) out.append(buf, n);
        pclose(p);
    }
    // Width, height, then ARGB pixels: 0xffcfdc4f is (207, 220, 79) opaque.
    EXPECT_NE(out.find("_NET_WM_ICON = 32, 32, 4291812431"), std::string::npos)
        << out.substr(0, 300);
}

// On the CPU path a tall page still gets its scroll bar, a classic one that
// takes its own width beside the page rather than an overlay that fades out
// over it; a page that fits the window gets none.
TEST_F(GtkShellTest, OnTheCpuPathTallPagesShowAClassicScrollBar) {
    // An overwrite flag of 0 keeps any renderer already set in the environment. The test runs only
    // when cairo is the renderer in effect.
    setenv("GSK_RENDERER", "cairo", /*overwrite=*/0);
    if (std::string(std::getenv("GSK_RENDERER")) != "cairo") GTEST_SKIP() << "not the CPU path";
    // After load and one animation frame, the bar's width is innerWidth minus the root element's
    // clientWidth. That is 0 for an overlay bar or for no bar. The page's path name labels the
    // report.
    const std::string measure = R"(<script>
addEventListener('load', () => requestAnimationFrame(() => {
  const bar = innerWidth - document.documentElement.clientWidth;
  location.href = '/report?' + location.pathname.slice(1) + '=' + bar;
}));
</script>)";
    PageServer server(Pages{{"/tall", "<div style='height:300vh'></div>" + measure},
                            {"/short", "<div style='height:10px'></div>" + measure}});
    // Each page gets its own app core and record, so the two runs share no state.
    for (const std::string page : {"tall", "short"}) {
        auto core = make_app();
        ASSERT_TRUE(core);
        auto record = std::make_shared<Record>();
        run(*core, [&] {
            ASSERT_TRUE(build_window(
                new_window_builder(AppHandle(core), "main", address(server.origin() + "/" + page))
                    .set_navigation_hook(recording_hook(record, core.get()))));
        });
        std::lock_guard lock(record->mutex);
        // rfind at 0 confirms the report starts with this page's name before the number after "="
        // is parsed.
        ASSERT_EQ(record->report.rfind(page + "=", 0), 0u) << record->report;
        const int bar = std::stoi(record->report.substr(page.size() + 1));
        if (page == "tall") {
            EXPECT_GT(bar, 0) << "no scroll bar, or one that overlays the page";
        } else {
            EXPECT_EQ(bar, 0);
        }
    }
}

}  // namespace
}  // namespace ovra::shell
