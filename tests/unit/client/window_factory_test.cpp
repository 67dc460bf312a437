/*
 * Tests for the client's window factory, run against a fake shell backend that records each window
 * it is asked to open and each address handed to the system opener, and that can be told to fail
 * the next window. Most tests build a fresh fake application with make_app and open a window with
 * create_window. They then take the navigation, new-window and credential-prompt callbacks out of
 * the recorded window and call them directly. Each request is checked for whether it becomes a
 * further client window, is handed to the system, or is dropped. Labels come from the process-wide
 * WINDOW_COUNTER, so expected labels are computed from the counter's value before the test runs.
 */
#include "client/window_factory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "client/host_rule.hpp"
#include "client/open_new_window.hpp"
#include "client/page_script.hpp"
#include "client/startup.hpp"
#include "shell/testing/fake_backend.hpp"

namespace ovra {
namespace {

using shell::testing::FakeApp;
using shell::testing::FakeBackend;

// Shared by the tests that need a ready application: a default builder and an empty description,
// with no window opened yet.
FakeApp make_app() {
    auto app = FakeApp::build(shell::new_app_builder(), shell::ApplicationDescription{});
    EXPECT_TRUE(app.has_value());
    return std::move(app).value();
}

TEST(WindowLabel, Forms) {
    // Number 0 is the main window; any other number n becomes "window-n".
    EXPECT_EQ(window_label(0), "main");
    EXPECT_EQ(window_label(1), "window-1");
    EXPECT_EQ(window_label(10), "window-10");
    // The largest 64-bit value is written out in full, so labels cover the counter's whole range.
    EXPECT_EQ(window_label(18446744073709551615ull), "window-18446744073709551615");
}

// The counter is process-wide, so each test reads where it stands first.
TEST(CreateWindow, EveryWindowGetsTheSameSettingsAndANewLabel) {
    FakeApp app = make_app();
    // Two successful creations must take consecutive numbers from this value.
    const auto first = WINDOW_COUNTER.load();
    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com").has_value());
    ASSERT_TRUE(create_window(app.handle(), "http://deep.sub.getovra.com/x?y#z").has_value());

    const auto& windows = app.backend().windows;
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].options.label, window_label(first));
    EXPECT_EQ(windows[1].options.label, window_label(first + 1));
    // A bare origin gains a trailing slash because the start address is kept in parsed, serialized
    // form; the address with path, query and fragment comes back as given.
    EXPECT_EQ(windows[0].options.start_address, "https://app.getovra.com/");
    EXPECT_EQ(windows[1].options.start_address, "http://deep.sub.getovra.com/x?y#z");
    for (const auto& w : windows) {
        EXPECT_EQ(w.options.title, "Ovra");
        EXPECT_EQ(w.options.width, 1280);
        EXPECT_EQ(w.options.height, 800);
        EXPECT_TRUE(w.options.shadow);
        ASSERT_FALSE(w.options.page_scripts.empty());
        // The client's script comes last, for the main frame only.
        EXPECT_EQ(w.options.page_scripts.back().source, PAGE_SCRIPT);
        EXPECT_TRUE(w.options.page_scripts.back().main_frame_only);
        // Both hooks must be installed on each window, since the navigation hook is called
        // directly below.
        EXPECT_TRUE(w.callbacks.decide_navigation);
        EXPECT_TRUE(w.callbacks.new_window);
        // Its own first address always passes its navigation filter.
        EXPECT_TRUE(w.callbacks.decide_navigation(w.options.start_address));
    }
}

// A failed creation still advances the counter, so the next successful window is labelled before +
// 1 and the failed number is not reused.
TEST(CreateWindow, AFailedCreationUsesUpItsNumber) {
    FakeApp app = make_app();
    const auto before = WINDOW_COUNTER.load();
    // The fake backend's message must come back unchanged in the returned error, with the Window
    // kind.
    app.backend().fail_next_window("no window today");
    auto failed = create_window(app.handle(), "https://app.getovra.com/");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, shell::ShellErrorKind::Window);
    EXPECT_EQ(failed.error().message, "no window today");

    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
    // Only the successful window is recorded; the failed one leaves no entry.
    ASSERT_EQ(app.backend().windows.size(), 1u);
    EXPECT_EQ(app.backend().windows[0].options.label, window_label(before + 1));
}

TEST(CreateWindow, LabelsStayUniqueUnderConcurrentCreation) {
    // Windows are made on the main thread in the product, but the counter must
    // hold under any interleaving; drive the labels from several threads.
    constexpr int kThreads = 8, kPerThread = 500;
    // One vector per thread, each written only by its own thread, so nothing is shared until the
    // join.
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // fetch_add returns the value before the increment, so each call claims its own
                // number; 8 × 500 = 4000 calls must give 4000 labels.
                seen[t].push_back(window_label(WINDOW_COUNTER.fetch_add(1)));
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (const auto& s : seen) all.insert(s.begin(), s.end());
    // The set drops duplicates, so a number handed out twice would leave fewer than 4000 entries.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(NewWindowHook, ProductAddressesBecomeClientWindowsOthersGoToTheSystem) {
    FakeApp app = make_app();
    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
    auto& backend = app.backend();
    // The hook returns Deny in every case below, so the web view opens nothing itself; the hook
    // either creates a client window or hands the address to the system.
    auto hook = backend.windows[0].callbacks.new_window;

    // A product subdomain becomes a new client window, windows[1], even though the answer is Deny.
    EXPECT_EQ(hook("https://other.getovra.com/page", {}), shell::NewWindowDecision::Deny);
    EXPECT_EQ(hook("about:blank", {}), shell::NewWindowDecision::Deny);
    EXPECT_EQ(hook("https://evil.example/", {}), shell::NewWindowDecision::Deny);
    // When creating the window fails, the product address is neither opened nor handed to the
    // system, which is why opened_uris ends with only the two foreign addresses.
    backend.fail_next_window("refused");
    EXPECT_EQ(hook("https://app.getovra.com/again", {}), shell::NewWindowDecision::Deny);

    ASSERT_EQ(backend.windows.size(), 2u);
    EXPECT_EQ(backend.windows[1].options.start_address, "https://other.getovra.com/page");
    EXPECT_EQ(backend.opened_uris,
              (std::vector<std::string>{"about:blank", "https://evil.example/"}));
}

// Addresses that a page (the main page through the command, or any frame
// through the web view) asks a new window for, with what must come of them.
struct NewWindowCase {
    // Shown by SCOPED_TRACE so a failure names its case.
    const char* why;
    const char* address;
    const char* window_on;  // a further client window's address, or nullptr
    const char* handed;     // what the system gets, or nullptr
};
// Worked cases: a product host over http or https gets a window at the given address. A foreign
// page is handed over in canonical form, with the host lower-cased and port 443 dropped, and
// mailto is handed over as is. Script, file, ftp, data and the program's own scheme are dropped,
// even under a product host.
const NewWindowCase kNewWindowCases[] = {
    {"product page", "https://deep.sub.getovra.com/x", "https://deep.sub.getovra.com/x", nullptr},
    {"product page over http", "http://app.getovra.com/p", "http://app.getovra.com/p", nullptr},
    {"foreign page, canonical form", "https://FOREIGN.example:443/y", nullptr,
     "https://foreign.example/y"},
    {"mail", "mailto:someone@example.com", nullptr, "mailto:someone@example.com"},
    {"script under a product host", "javascript://app.getovra.com/%0aalert(1)", nullptr, nullptr},
    {"local file under a product host", "file://app.getovra.com/etc/hostname", nullptr, nullptr},
    {"program's scheme under a product host", "ovratest://app.getovra.com/x", nullptr, nullptr},
    {"ftp under a product host", "ftp://app.getovra.com/", nullptr, nullptr},
    {"local file", "file:///etc/hostname", nullptr, nullptr},
    {"a program's own scheme", "ovratest:x", nullptr, nullptr},
    {"data", "data:text/html,<p>x", nullptr, nullptr},
};

TEST(NewWindowRequests, OnlyWebProductAddressesGetWindowsAndOnlyAllowedSchemesLeave) {
    // Each case runs twice, through the open_new_window command and through the first window's
    // hook, with a fresh application per pass.
    for (const bool through_command : {false, true}) {
        FakeApp app = make_app();
        ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
        auto& backend = app.backend();
        for (const auto& c : kNewWindowCases) {
            SCOPED_TRACE(std::string(c.why) + (through_command ? " (command)" : " (web view)"));
            // Counts are taken before each case so the checks see only what that case added: one
            // window, one handed address, or nothing.
            const std::size_t windows = backend.windows.size(), opened = backend.opened_uris.size();
            if (through_command) {
                open_new_window(app.handle(), c.address);
            } else {
                EXPECT_EQ(backend.windows[0].callbacks.new_window(c.address, {}),
                          shell::NewWindowDecision::Deny);
            }
            ASSERT_EQ(backend.windows.size(), windows + (c.window_on ? 1 : 0));
            if (c.window_on) {
                EXPECT_EQ(backend.windows.back().options.start_address, c.window_on);
            }
            ASSERT_EQ(backend.opened_uris.size(), opened + (c.handed ? 1 : 0));
            if (c.handed) {
                EXPECT_EQ(backend.opened_uris.back(), c.handed);
            }
        }
    }
}

// No window is created first, so the command is used here without one. Line breaks vanish from
// what the system receives because the serialized parse is handed over, and "/relative", not being
// an absolute address, hands nothing over.
TEST(NewWindowRequests, TheCommandHandsOverTheParsedFormNeverThePagesText) {
    FakeApp app = make_app();
    open_new_window(app.handle(), "https://evil.example/a\nb");
    open_new_window(app.handle(), "mailto:a@example.com\r\nbcc:b@example.com");
    open_new_window(app.handle(), "/relative");
    EXPECT_EQ(app.backend().opened_uris,
              (std::vector<std::string>{"https://evil.example/ab",
                                        "mailto:a@example.combcc:b@example.com"}));
}

TEST(NewWindowHook, DoesNotKeepTheApplicationAlive) {
    // The hook is stored in the backend, which the application owns: a strong
    // handle in it would be a cycle that never frees the application.
    std::weak_ptr<shell::AppCore> core;
    shell::NewWindowHook hook;
    {
        FakeApp app = make_app();
        ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
        // Only a weak reference is kept, so expired() after the scope shows whether anything else
        // still owns the core.
        core = app.core().shared_from_this();
        // The copied hook outlives the application; the lambda adapts a parsed URL to the hook's
        // string argument.
        hook = [new_window = app.backend().windows[0].callbacks.new_window](
                   const url::Url& u, const shell::WindowFeatures& f) {
            return new_window(u.href(), f);
        };
    }
    // Holding the copied hook did not keep the core alive, so the hook's own capture of the
    // application is non-owning.
    EXPECT_TRUE(core.expired());
    // A request that comes after the application is gone opens nothing.
    EXPECT_EQ(hook(url::parse_url("https://app.getovra.com/x").value(), {}),
              shell::NewWindowDecision::Deny);
}

TEST(NavigationFilter, ForeignAddressesAreHandedOverInCanonicalFormAndCancelled) {
    FakeApp app = make_app();
    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
    auto& backend = app.backend();
    // true lets the navigation go on in the window and false cancels it; the bare parent domain
    // counts as foreign, so only its subdomains proceed.
    auto nav = backend.windows[0].callbacks.decide_navigation;
    EXPECT_TRUE(nav("https://app.getovra.com/inbox"));
    EXPECT_TRUE(nav("http://x.getovra.com/"));
    EXPECT_FALSE(nav("HTTPS://Example.COM:443/a/../b"));
    EXPECT_FALSE(nav("https://getovra.com/"));
    EXPECT_FALSE(nav("about:blank"));
    EXPECT_FALSE(nav("tel:+5511999999999"));
    // Refused, and nothing leaves the client for them.
    for (const char* dropped :
         {"file:///etc/hostname", "file://app.getovra.com/x", "ovratest:x",
          "ovratest://app.getovra.com/", "data:text/html,x", "blob:https://app.getovra.com/1"}) {
        EXPECT_FALSE(nav(dropped)) << dropped;
    }
    // Exactly the four cancelled web, about and tel addresses, in request order; the dropped loop
    // added nothing.
    EXPECT_EQ(backend.opened_uris,
              (std::vector<std::string>{"https://example.com/b", "https://getovra.com/",
                                        "about:blank", "tel:+5511999999999"}));
}

TEST(CredentialPrompts, OnlyProductHostsMayAskTheUser) {
    FakeApp app = make_app();
    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
    // The hook is given an origin string and must exist on the window before it is called.
    auto& ask = app.backend().windows[0].callbacks.allow_credential_prompt;
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask("https://app.getovra.com"));
    EXPECT_TRUE(ask("https://deep.sub.getovra.com:8443"));
    // The bare domain, a host that only begins with a product host, and text that is not an origin
    // are all refused.
    EXPECT_FALSE(ask("https://foreign.example"));
    EXPECT_FALSE(ask("https://getovra.com"));
    EXPECT_FALSE(ask("https://app.getovra.com.evil.example"));
    EXPECT_FALSE(ask("not an origin"));
}

TEST(ModalUi, OnlyTheProductsOwnDocumentsKeepIt) {
    FakeApp app = make_app();
    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
    // The rule is carried in the window options for the web processes, so it is compared case by
    // case with is_product_host, including near misses and a trailing dot.
    const auto& rule = app.backend().windows[0].options.modal_ui_hosts;
    ASSERT_TRUE(rule);
    // The web processes' rule is data; it must say what is_product_host says.
    for (const char* host : {"app.getovra.com", "deep.sub.getovra.com", "x.getovra.com",
                             "getovra.com", "notgetovra.com", "app.getovra.com.evil.example",
                             "app.getovra.co", "foreign.example", "app.getovra.com."}) {
        const std::string origin = std::string("https://") + host;
        EXPECT_EQ(shell::keeps_modal_ui(*rule, origin),
                  is_product_host(url::parse_url(origin).value()))
            << host;
    }
    struct Case {
        const char* origin;
        bool keeps;
    };
    // Beyond the host: http with a port still keeps modal UI, while "null", an empty origin, ftp,
    // file and an IP literal do not.
    for (const Case& c :
         {Case{"http://app.getovra.com:8080", true}, Case{"https://a.getovra.com:443", true},
          Case{"null", false}, Case{"", false}, Case{"ftp://app.getovra.com", false},
          Case{"file://app.getovra.com", false}, Case{"https://[::1]:443", false}}) {
        EXPECT_EQ(shell::keeps_modal_ui(*rule, c.origin), c.keeps) << c.origin;
    }
}

TEST(Setup, HandsAMainWindowFailureBackToTheShell) {
    // setup is the client's set-up step, run here by the fake application's run_setup.
    auto builder = shell::new_app_builder();
    builder.set_setup_step(setup);
    auto app = FakeApp::build(std::move(builder), shell::ApplicationDescription{},
                              [](FakeBackend& b) { b.fail_next_window("no display"); });
    ASSERT_TRUE(app.has_value());
    auto result = app->run_setup();
    ASSERT_FALSE(result.has_value());
    // The error text must contain the backend's message, and no window is recorded.
    EXPECT_NE(result.error().find("no display"), std::string::npos);
    EXPECT_TRUE(app->backend().windows.empty());
}

}  // namespace
}  // namespace ovra
