// The shell core on the headless backend: builder, build, run time, command
// invocations, windows, page calls and the dialog service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_core.hpp"
#include "shell/page_bridge.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/shell.hpp"
#include "shell/testing/fake_backend.hpp"

namespace ovra::shell {
namespace {

using testing::FakeApp;
using testing::FakeBackend;
using namespace std::chrono_literals;

// TestPlugin records what the shell hands it. initialize copies the settings it receives, or
// records nullopt when the pointer is null, and fails with a Plugin error when fail_init is set.
// handle_command claims only "echo", records the caller and resolves with the payload unchanged.
// Returning false for any other name leaves the shell to answer "not found".
class TestPlugin : public Plugin {
  public:
    TestPlugin(std::string name, std::string tag, std::vector<PageScript> scripts = {})
        : name_(std::move(name)), tag_(std::move(tag)), scripts_(std::move(scripts)) {}
    std::string_view name() const override { return name_; }
    std::vector<PageScript> page_scripts() const override { return scripts_; }
    Result<void, ShellError> initialize(const AppHandle&,
                                        const nlohmann::ordered_json* settings) override {
        initialized = true;
        seen_settings = settings ? std::optional(*settings) : std::nullopt;
        // name_ is embedded in the message, which is why the build test expects "updater refused
        // its settings".
        if (fail_init)
            return fail(ShellError{ShellErrorKind::Plugin, name_ + " refused its settings"});
        return Ok{};
    }
    bool handle_command(std::string_view name, CommandInvocation& call) override {
        if (name != "echo") return false;
        calls.push_back(call.caller());
        // std::get throws bad_variant_access if the payload does not hold Json.
        call.resolve(std::get<Json>(call.payload()));
        return true;
    }

    // tag_ distinguishes two plugins with the same name, so the builder test can see which
    // instance survived replacement.
    std::string name_, tag_;
    std::vector<PageScript> scripts_;
    bool fail_init = false;
    bool initialized = false;
    std::optional<nlohmann::ordered_json> seen_settings;
    std::vector<CallerInfo> calls;
};

const std::string& tag_of(const std::unique_ptr<Plugin>& p) {
    // The cast is unchecked, so it only applies to plugins that really are TestPlugin.
    return static_cast<TestPlugin&>(*p).tag_;
}

url::Url address(const std::string& text) {
    // On a parse failure the expectation is marked failed with the offending text, and a default
    // Url is returned so the test can continue.
    auto parsed = url::parse_url(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? parsed.value() : url::Url{};
}

FakeApp build(AppBuilder builder = {}, ApplicationDescription description = {}) {
    auto app = FakeApp::build(std::move(builder), std::move(description));
    // When the build fails, the expectation message shows the error's debug form, e.g.
    // Runtime("...").
    EXPECT_TRUE(app) << (app ? "" : app.error().debug());
    return std::move(app).value();
}

// --- builder ---------------------------------------------------------------

TEST(AppBuilderTest, KeepsRegistrationOrderAndReplacesASameNamedPluginInPlace) {
    AppBuilder builder = new_app_builder();
    builder.add_plugin(std::make_unique<TestPlugin>("opener", "opener#1"));
    builder.add_plugin(std::make_unique<TestPlugin>("notification", "notification#1"));
    builder.add_plugin(std::make_unique<TestPlugin>("dialog", "dialog#1"));
    // A second plugin named "notification" replaces the first in its original slot (second place)
    // rather than being appended at the end.
    builder.add_plugin(std::make_unique<TestPlugin>("notification", "notification#2"));
    // A null plugin is ignored, so only three entries remain.
    builder.add_plugin(nullptr);

    std::vector<std::string> tags;
    for (const auto& p : builder.plugins()) tags.push_back(tag_of(p));
    EXPECT_EQ(tags, (std::vector<std::string>{"opener#1", "notification#2", "dialog#1"}));
}

TEST(AppBuilderTest, BuiltInPluginsCarryTheirNames) {
    AppBuilder builder = new_app_builder();
    builder.add_plugin(opener_plugin(OpenerOptions{true}));
    builder.add_plugin(notification_plugin());
    builder.add_plugin(dialog_plugin());
    std::vector<std::string> names;
    for (const auto& p : builder.plugins()) names.emplace_back(p->name());
    EXPECT_EQ(names, (std::vector<std::string>{"opener", "notification", "dialog"}));
}

// --- build -----------------------------------------------------------------

TEST(AppBuildTest, InitialisesEachPluginWithItsOwnSettings) {
    AppBuilder builder;
    builder.add_plugin(std::make_unique<TestPlugin>("updater", "u"));
    builder.add_plugin(std::make_unique<TestPlugin>("dialog", "d"));
    ApplicationDescription description;
    // Settings are keyed by plugin name. Only "updater" has an entry, so "dialog" receives a null
    // pointer, as seen_settings being empty confirms below.
    description.plugins["updater"] = nlohmann::ordered_json{{"endpoints", {"https://x.test/"}}};

    FakeApp app = build(std::move(builder), std::move(description));
    auto* updater = app.handle().plugin_as<TestPlugin>("updater");
    auto* dialog = app.handle().plugin_as<TestPlugin>("dialog");
    ASSERT_TRUE(updater && dialog);
    EXPECT_TRUE(updater->initialized && dialog->initialized);
    ASSERT_TRUE(updater->seen_settings);
    // dump() of an ordered_json gives compact text in insertion order, so the string comparison is
    // exact.
    EXPECT_EQ(updater->seen_settings->dump(), R"({"endpoints":["https://x.test/"]})");
    EXPECT_FALSE(dialog->seen_settings);
    // Looking up an unregistered name yields nullptr rather than an error.
    EXPECT_EQ(app.handle().plugin("nothing"), nullptr);
}

TEST(AppBuildTest, TheFirstWindowsAddressReachesThePlatformBeforeAnyWindow) {
    AppBuilder builder;
    builder.set_first_address("https://x.test/start");
    FakeApp app = build(std::move(builder));
    // The backend records the identity at platform init, before any window is built.
    ASSERT_TRUE(app.backend().identity);
    EXPECT_EQ(app.backend().identity->first_address, "https://x.test/start");
    // A builder with no first address passes an empty string.
    EXPECT_EQ(build().backend().identity->first_address, "");
}

TEST(AppBuildTest, FailsWithTheFirstFailingPluginsErrorOrThePlatformsError) {
    {
        AppBuilder builder;
        auto failing = std::make_unique<TestPlugin>("updater", "u");
        failing->fail_init = true;
        builder.add_plugin(std::move(failing));
        auto app = FakeApp::build(std::move(builder), {});
        ASSERT_FALSE(app);
        // The first failing plugin's error comes back unchanged as the build error, in the form
        // Kind("message").
        EXPECT_EQ(app.error().debug(), R"(Plugin("updater refused its settings"))");
    }
    {
        // The third argument prepares the backend before the build; fail_next_init makes the
        // platform init fail, and that failure surfaces as a Runtime error.
        auto app = FakeApp::build(
            {}, {}, [](FakeBackend& b) { b.fail_next_init("cannot open display: "); });
        ASSERT_FALSE(app);
        EXPECT_EQ(app.error().debug(), R"(Runtime("cannot open display: "))");
    }
    // Without a platform handed in there is nothing to build on.
    EXPECT_EQ(run_app(new_app_builder(), {}).debug(),
              R"(Runtime("no platform backend was handed to the shell"))");
}

TEST(AppBuildTest, SetupStepRunsOnceAndPassesItsErrorOn) {
    int runs = 0;
    AppBuilder builder;
    // The step always fails.
    builder.set_setup_step([&runs](App&) -> Result<void, SetupError> {
        ++runs;
        return fail(SetupError("no window"));
    });
    FakeApp app = build(std::move(builder));
    auto first = app.run_setup();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "no window");
    // A second run_setup succeeds without calling the step again; runs stays at 1.
    EXPECT_TRUE(app.run_setup());
    EXPECT_EQ(runs, 1);
}

// --- errors and description ------------------------------------------------

// Every kind once: start-up failure reports print these names.
TEST(ShellErrorTest, DebugFormIsKindAndQuotedEscapedMessage) {
    struct Case {
        ShellError error;
        const char* debug;
    } cases[] = {
        {{ShellErrorKind::Runtime, "cannot open display: :99"},
         R"(Runtime("cannot open display: :99"))"},
        {{ShellErrorKind::Window, ""}, R"(Window(""))"},
        {{ShellErrorKind::Notification, "say \"hi\"\\now\n"},
         R"(Notification("say \"hi\"\\now\n"))"},
        {{ShellErrorKind::Plugin, std::string("a\x01z")}, R"(Plugin("a\u{1}z"))"},
        {{ShellErrorKind::Refused, "não"}, R"(Refused("não"))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.debug(), c.debug);
        EXPECT_EQ(c.error.to_string(), c.error.message);
    }
}

TEST(DescriptionTest, VersionTextAndEmptyAssetTable) {
    // to_string prints major.minor.patch, then appends "-" plus the pre-release only when it is
    // non-empty, and "+" plus the build only when it is non-empty.
    EXPECT_EQ((SemanticVersion{0, 1, 8, "", ""}.to_string()), "0.1.8");
    EXPECT_EQ((SemanticVersion{1, 0, 0, "rc.1", "build.5"}.to_string()), "1.0.0-rc.1+build.5");
    EXPECT_EQ((SemanticVersion{2, 3, 4, "", "sha.1"}.to_string()), "2.3.4+sha.1");
    // A default-constructed AssetTable has no entries, so even "/" finds nothing.
    AssetTable assets;
    EXPECT_FALSE(assets.get("index.html"));
    EXPECT_FALSE(assets.get("/"));
}

// --- run time --------------------------------------------------------------

TEST(RunTimeTest, DroppedHandleDoesNotStopTheTask) {
    std::promise<void> release;
    // A shared_future can be copied into the task's lambda, whereas a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    std::promise<int> finished;
    auto result = finished.get_future();
    {
        // The handle is destroyed at the closing brace while the task is still blocked. If
        // destroying it joined the task, the test would hang, because release is only set after
        // this scope.
        [[maybe_unused]] TaskHandle dropped = spawn_task([released, &finished] {
            released.wait();
            finished.set_value(42);
        });
    }
    release.set_value();
    // The 10-second bound turns a hang into a test failure.
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), 42);
}

// The first task blocks until release is set. The second must still finish, which shows that tasks
// do not run one after another on a single worker.
TEST(RunTimeTest, ABlockedTaskDoesNotHoldBackTheNextOne) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> second;
    (void)spawn_task([released] { released.wait(); });
    (void)spawn_task([&second] { second.set_value(); });
    EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
    // Releasing at the end lets the blocked first task finish.
    release.set_value();
}

// --- command invocations ---------------------------------------------------

struct Answers {
    // Each responder call is stored as an (ok, value) pair, in call order.
    std::vector<std::pair<bool, Json>> got;
    CommandInvocation::Responder responder() {
        return [this](bool ok, Json value) { got.emplace_back(ok, std::move(value)); };
    }
};

TEST(CommandInvocationTest, IsAnsweredOnceAndRejectedWhenDroppedUnanswered) {
    FakeApp app = build();
    Answers answers;
    {
        CommandInvocation call(app.handle(), "cmd", Json::object(), {}, answers.responder());
        // Only the first answer counts; the later reject and resolve add nothing to answers.got.
        call.resolve(Json(1));
        call.reject("too late");
        call.resolve(Json(2));
        EXPECT_TRUE(call.answered());
    }
    { CommandInvocation dropped(app.handle(), "quiet", Json::object(), {}, answers.responder()); }
    ASSERT_EQ(answers.got.size(), 2u);
    EXPECT_EQ(answers.got[0], std::make_pair(true, Json(1)));
    EXPECT_FALSE(answers.got[1].first);
    EXPECT_EQ(answers.got[1].second, Json(page_bridge::unanswered_text("quiet")));
}

// --- windows ---------------------------------------------------------------

TEST(WindowTest, SpecCarriesSettingsAndScriptsInShellPluginGlobalWindowOrder) {
    AppBuilder builder;
    builder.add_plugin(
        std::make_unique<TestPlugin>("opener", "o", std::vector<PageScript>{{"opener()", true}}));
    builder.add_plugin(std::make_unique<TestPlugin>(
        "notification", "n", std::vector<PageScript>{{"notification()", false}}));
    ApplicationDescription description;
    description.global_page_scripts = {"bridge()"};
    FakeApp app = build(std::move(builder), std::move(description));

    auto window = build_window(new_window_builder(app.handle(), "main", address("https://a.test/x"))
                                   .set_title("T")
                                   .set_inner_size(1280, 800)
                                   .add_page_script("page()"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->label(), "main");
    const auto* w = app.backend().window("main");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->options.start_address, "https://a.test/x");
    EXPECT_EQ(w->options.title, "T");
    EXPECT_EQ(w->options.width, 1280);
    EXPECT_EQ(w->options.height, 800);
    // Shadow is on although the builder never set it.
    EXPECT_TRUE(w->options.shadow);
    std::vector<std::string> order;
    std::vector<bool> main_only;
    for (const auto& s : w->options.page_scripts) {
        order.push_back(s.source);
        main_only.push_back(s.main_frame_only);
    }
    // The shell's call protocol first; the shell's own window module after the
    // application's plug-ins.
    const std::string drag_region = window_module_plugin()->page_scripts().at(0).source;
    EXPECT_EQ(order,
              (std::vector<std::string>{page_bridge::shell_page_script(), "opener()",
                                        "notification()", drag_region, "bridge()", "page()"}));
    // The flags follow the same order as the scripts above. The shell script, the window module
    // script, the global script and the window's own script are all main-frame-only here, while
    // the plugin scripts keep their own flags.
    EXPECT_EQ(main_only, (std::vector<bool>{true, true, false, true, true, true}));
    // The bridge script is derived from the backend's page transport.
    EXPECT_EQ(w->options.bridge_script, page_bridge::bridge_script(app.backend().page_transport()));
}

TEST(WindowTest, LabelsAreUniqueWhileOpenAndAFailedBuildLeavesNoTrace) {
    FakeApp app = build();
    const auto start = address("https://a.test/");
    ASSERT_TRUE(build_window(new_window_builder(app.handle(), "main", start)));
    auto again = build_window(new_window_builder(app.handle(), "main", start));
    // A second window labelled "main" is refused with the Window kind while the first is still
    // open.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ShellErrorKind::Window);

    // fail_next_window makes only the next window creation fail, with the given text.
    app.backend().fail_next_window("no web view");
    auto failed = build_window(new_window_builder(app.handle(), "window-1", start));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().debug(), R"(Window("no web view"))");
    // The failed build neither counts as an open window nor reserves "window-1", so the same label
    // succeeds on the next line. The backend ends up holding only the two windows that were built.
    EXPECT_EQ(app.core().open_windows(), 1u);
    EXPECT_TRUE(build_window(new_window_builder(app.handle(), "window-1", start)));
    EXPECT_EQ(app.backend().windows.size(), 2u);
}

TEST(WindowTest, ClosingTheLastWindowEndsTheLoop) {
    FakeApp app = build();
    const auto start = address("https://a.test/");
    ASSERT_TRUE(build_window(new_window_builder(app.handle(), "main", start)));
    ASSERT_TRUE(build_window(new_window_builder(app.handle(), "window-1", start)));
    // Closing one of two windows does not quit; only closing the last open window calls quit.
    app.backend().close("main");
    EXPECT_FALSE(app.backend().quit_called);
    app.backend().close("window-1");
    EXPECT_TRUE(app.backend().quit_called);
}

TEST(WindowTest, HooksGetParsedAddressesAndTheirAnswersDecide) {
    FakeApp app = build();
    std::vector<std::string> navigations, requests;
    auto built =
        build_window(new_window_builder(app.handle(), "main", address("https://a.test/"))
                         .set_navigation_hook([&](const url::Url& u) {
                             navigations.push_back(u.href());
                             return url::url_host(u) == std::optional<std::string>("a.test");
                         })
                         .set_new_window_hook([&](const url::Url& u, const WindowFeatures&) {
                             requests.push_back(u.href());
                             return NewWindowDecision::Deny;
                         }));
    ASSERT_TRUE(built);
    auto& cb = app.backend().window("main")->callbacks;
    EXPECT_TRUE(cb.decide_navigation("HTTPS://A.TEST/page"));
    EXPECT_FALSE(cb.decide_navigation("https://b.test/"));
    // An address that does not parse is denied without calling the hook, which is why navigations
    // ends up with only two entries.
    EXPECT_FALSE(cb.decide_navigation("not an address"));
    // An empty address reaches the new-window hook as "about:blank".
    EXPECT_EQ(cb.new_window("", WindowFeatures{}), NewWindowDecision::Deny);
    EXPECT_EQ(cb.new_window("https://a.test/pop", WindowFeatures{}), NewWindowDecision::Deny);
    EXPECT_EQ(navigations, (std::vector<std::string>{"https://a.test/page", "https://b.test/"}));
    EXPECT_EQ(requests, (std::vector<std::string>{"about:blank", "https://a.test/pop"}));
}

// What a page may make the system open: the address as the page wrote it,
// and what the platform gets (nullptr: nothing leaves the client).
const struct HandOverCase {
    const char* why;
    std::string_view address;
    const char* handed;
} kHandOverCases[] = {
    {"web address, canonical form", "HTTPS://Example.COM:443/a/../b", "https://example.com/b"},
    {"plain http", "http://example.com", "http://example.com/"},
    {"mail", "mailto:someone@example.com", "mailto:someone@example.com"},
    {"phone", "tel:+5511999999999", "tel:+5511999999999"},
    {"the blank page exactly", "about:blank", "about:blank"},
    {"a newline never reaches the handler", "https://example.com/a\nb\r\tc",
     "https://example.com/abc"},
    {"a NUL is encoded, not a cut", std::string_view("https://example.com/a\0b", 23),
     "https://example.com/a%00b"},
    {"mail with a smuggled header line", "mailto:a@example.com\nbcc:b@example.com",
     "mailto:a@example.combcc:b@example.com"},
    {"local file", "file:///etc/hostname", nullptr},
    {"local file on a product-looking host", "file://app.getovra.com/etc/hostname", nullptr},
    {"UNC-style share", "smb://server/share", nullptr},
    {"script", "javascript://app.getovra.com/%0aalert(1)", nullptr},
    {"data", "data:text/html,x", nullptr},
    {"blob", "blob:https://app.getovra.com/0c1b", nullptr},
    {"a program's own scheme", "ovratest:x", nullptr},
    {"a search handler", "search-ms:query=x", nullptr},
    {"ftp is not among them", "ftp://files.example/", nullptr},
    {"another about page", "about:config", nullptr},
    {"the blank page with a fragment", "about:blank#x", nullptr},
    {"relative", "/relative", nullptr},
    {"empty", "", nullptr},
};

TEST(HandOverTest, OnlyWebMailPhoneAndTheBlankPageLeaveInCanonicalForm) {
    FakeApp app = build();
    std::vector<std::string> expected;
    for (const auto& c : kHandOverCases) {
        // Each address is checked on its own. Success means the platform was asked to open it.
        const bool opened = open_in_browser(app.handle(), std::string(c.address)).has_value();
        EXPECT_EQ(opened, c.handed != nullptr) << c.why << ": " << c.address;
        if (c.handed) expected.push_back(c.handed);
    }
    // opened_uris holds only the handed entries, in case order, so no refused address reaches the
    // backend.
    EXPECT_EQ(app.backend().opened_uris, expected);
}

TEST(HandOverTest, TheSystemsFailureIsPassedOnARefusalNeverReachesIt) {
    FakeApp app = build();
    auto refused = open_in_browser(app.handle(), "file:///etc/hostname");
    ASSERT_FALSE(refused);
    // A disallowed scheme fails with the Refused kind before the platform is called, so
    // opened_uris stays empty.
    EXPECT_EQ(refused.error().kind, ShellErrorKind::Refused);
    EXPECT_TRUE(app.backend().opened_uris.empty());
}

// Two applications in one process share nothing: each hands over through
// the backend it was built on, whichever was built last.
TEST(HandOverTest, EachApplicationHandsOverThroughItsOwnBackend) {
    FakeApp first = build();
    FakeApp second = build();
    ASSERT_TRUE(open_in_browser(first.handle(), "https://a.example/"));
    ASSERT_TRUE(open_in_browser(second.handle(), "https://b.example/"));
    // Each backend records only its own application's address, even though the second was built
    // after the first.
    EXPECT_EQ(first.backend().opened_uris, std::vector<std::string>{"https://a.example/"});
    EXPECT_EQ(second.backend().opened_uris, std::vector<std::string>{"https://b.example/"});
}

// --- page calls ------------------------------------------------------------

struct PageCallTest : ::testing::Test {
    void SetUp() override {
        AppBuilder builder;
        builder.add_plugin(std::make_unique<TestPlugin>("clip", "c"));
        // The handler claims only "open_new_window", records who called it and resolves with null;
        // it returns false for any other command.
        builder.set_command_handler([this](CommandInvocation& call) {
            if (call.command() != "open_new_window") return false;
            handled.push_back(call.caller());
            call.resolve(nullptr);
            return true;
        });
        // app is an optional because the FakeApp can only be built here in SetUp, after the
        // fixture itself has been constructed.
        app.emplace(build(std::move(builder)));
        ASSERT_TRUE(
            build_window(new_window_builder(app->handle(), "main", address("https://a.test/"))));
    }
    // Sends one message as the bridge script would, returns the reply.
    Json send(const std::string& message, const std::string& page = "https://a.test/p") {
        std::vector<std::string> replies;
        // The page address comes from this argument, not from the message, so the caller info
        // reflects where the call came from. Each message must produce exactly one synchronous
        // reply.
        app->backend().window("main")->callbacks.page_message(
            page, message, [&replies](std::string r) { replies.push_back(std::move(r)); });
        EXPECT_EQ(replies.size(), 1u) << message;
        // An empty Json is returned when there was no reply, so the caller's comparison fails
        // instead of crashing.
        return replies.empty() ? Json() : Json::parse(replies[0]);
    }
    // Lets every call through, with no grants.
    void open_gate() {
        // This replaces the shell's access gate with one that admits every command, parses it into
        // its target and passes nullptr as the grants.
        app->core().access_gate() = [](const CallerInfo&, const std::string& command) {
            acl::AccessDecision admitted;
            admitted.allowed = true;
            admitted.target = acl::parse_command(command);
            return CallAccess(nullptr, std::move(admitted));
        };
    }

    std::optional<FakeApp> app;
    std::vector<CallerInfo> handled;
};

TEST_F(PageCallTest, RefusedUntilTheAccessTestAdmitsTheCall) {
    const Json reply = send(R"({"id":7,"cmd":"open_new_window","payload":{"url":"x"}})");
    // With the default gate the call is refused. The reply echoes the id, and the handler is never
    // reached.
    EXPECT_EQ(
        reply,
        (Json{{"id", 7}, {"ok", false}, {"value", "Command open_new_window not allowed by ACL"}}));
    EXPECT_TRUE(handled.empty());
}

TEST_F(PageCallTest, RoutesToPluginOrHandlerWithTheShellsOwnCallerInfo) {
    open_gate();
    EXPECT_EQ(send(R"({"id":1,"cmd":"plugin:clip|echo","payload":{"a":1}})"),
              (Json{{"id", 1}, {"ok", true}, {"value", {{"a", 1}}}}));
    auto* clip = app->handle().plugin_as<TestPlugin>("clip");
    ASSERT_EQ(clip->calls.size(), 1u);
    // The window label and page address come from the shell, not from the message body.
    EXPECT_EQ(clip->calls[0].window_label, "main");
    EXPECT_EQ(clip->calls[0].url, "https://a.test/p");

    EXPECT_EQ(send(R"({"id":2,"cmd":"open_new_window","payload":{}})")["value"], Json(nullptr));
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].window_label, "main");
}

TEST_F(PageCallTest, UnknownCommandsAndMalformedMessagesGetAnErrorReply) {
    open_gate();
    struct Case {
        const char* message;
        Json reply;
    } cases[] = {
        {R"({"id":3,"cmd":"plugin:clip|paste|x"})",
         {{"id", 3}, {"ok", false}, {"value", "Command paste not found"}}},
        {R"({"id":4,"cmd":"plugin:nobody|echo"})",
         {{"id", 4}, {"ok", false}, {"value", "Command echo not found"}}},
        {R"({"id":5,"cmd":"Open_new_window"})",
         {{"id", 5}, {"ok", false}, {"value", "Command Open_new_window not found"}}},
        {R"({"id":6})", {{"id", 6}, {"ok", false}, {"value", page_bridge::kMalformedCall}}},
        {R"(not json)", {{"id", nullptr}, {"ok", false}, {"value", page_bridge::kMalformedCall}}},
        {R"({"id":"x","cmd":"a"})",
         {{"id", "x"}, {"ok", false}, {"value", page_bridge::kMalformedCall}}},
    };
    for (const auto& c : cases) EXPECT_EQ(send(c.message), c.reply) << c.message;
}

// --- dialog service --------------------------------------------------------

TEST(MessageDialogTest, IsShownFromTheLoopAndTrueOnlyForOk) {
    FakeApp app = build();
    // An empty ok label is replaced by "Ok", while the given cancel label is kept as written.
    auto ok =
        show_message_dialog(app.handle(), {"Update", "Install?", DialogKind::Info, "", "Não"});
    auto cancelled = show_message_dialog(app.handle(), {"t", "m", DialogKind::Error, "", ""});
    EXPECT_TRUE(app.backend().dialogs.empty());  // posted, never inline
    app.backend().run_posted();
    ASSERT_EQ(app.backend().dialogs.size(), 2u);
    const auto& request = app.backend().dialogs[0].request;
    EXPECT_EQ(request.title, "Update");
    EXPECT_EQ(request.ok_label, "Ok");
    EXPECT_EQ(request.cancel_label, "Não");

    app.backend().dialogs[0].done(true);
    app.backend().dialogs[0].done(false);  // a second answer changes nothing
    app.backend().dialogs[1].done(false);
    // Each future carries its own dialog's first answer: true for the OK, false for the cancelled
    // one.
    EXPECT_TRUE(ok.get());
    EXPECT_FALSE(cancelled.get());
}

TEST(MessageDialogTest, ADialogThatNeverAnswersGivesFalse) {
    FakeApp app = build();
    auto never_shown = show_message_dialog(app.handle(), {"t", "m", DialogKind::Info, "", ""});
    app.backend().run_posted();
    // Clearing the list destroys the unanswered done callback, and that alone makes the future
    // ready with false instead of leaving a waiter blocked.
    app.backend().dialogs.clear();  // the platform drops the request unanswered
    ASSERT_EQ(never_shown.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(never_shown.get());
}

TEST(MessageDialogTest, AWorkerWaitsWhileTheLoopShowsTheDialog) {
    FakeApp app = build();
    AppHandle handle = app.handle();
    std::promise<bool> result;
    auto answer = result.get_future();
    (void)spawn_task([handle, &result] {
        result.set_value(
            show_message_dialog(handle, {"t", "m", DialogKind::Warning, "Sim", "Não"}).get());
    });
    // The main thread keeps draining posted work, with a short sleep each time, until the worker's
    // request shows up as a dialog.
    while (app.backend().dialogs.empty()) {
        app.backend().run_posted();
        std::this_thread::sleep_for(1ms);
    }
    // Showing the dialog does not answer it; the worker stays blocked until done is called.
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
    app.backend().dialogs[0].done(true);
    EXPECT_TRUE(answer.get());
}

}  // namespace
}  // namespace ovra::shell
