/*
 * Exercises window creation against a fake backend that records every window request with its
 * options and callbacks, and every address handed to the system opener. create_window numbers
 * windows from the process-wide WINDOW_COUNTER and names them through window_label; tests read the
 * counter first because earlier tests move it. Each window gets a navigation filter and a
 * new-window hook. Addresses on subdomains of the client's domain stay in the client, by passing
 * the filter or by opening a client window, and other addresses go to the system. A main-window
 * failure during setup must come back as an error.
 */
#include "lib/window_factory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "lib/page_script.hpp"
#include "lib/startup.hpp"
#include "shell/testing/fake_backend.hpp"

namespace ovra {
namespace {

using shell::testing::FakeApp;
using shell::testing::FakeBackend;

// Builds a fake app from a fresh builder and an empty description; EXPECT_TRUE records a failed
// build.
FakeApp make_app() {
    auto app = FakeApp::build(shell::new_app_builder(), shell::ApplicationDescription{});
    EXPECT_TRUE(app.has_value());
    return std::move(app).value();
}

TEST(WindowLabel, Forms) {
    // Index 0 is the main window, and every later index gets "window-" followed by its decimal
    // number.
    EXPECT_EQ(window_label(0), "main");
    EXPECT_EQ(window_label(1), "window-1");
    EXPECT_EQ(window_label(10), "window-10");
    // The largest 64-bit value prints in full, so labels are formed without truncation or
    // overflow.
    EXPECT_EQ(window_label(18446744073709551615ull), "window-18446744073709551615");
}

// The counter is process-wide, so each test reads where it stands first.
TEST(CreateWindow, EveryWindowGetsTheSameSettingsAndANewLabel) {
    FakeApp app = make_app();
    // Read before creating any window, since other tests in the process have already advanced the
    // shared counter.
    const auto first = WINDOW_COUNTER.load();
    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com").has_value());
    ASSERT_TRUE(create_window(app.handle(), "http://deep.sub.getovra.com/x?y#z").has_value());

    const auto& windows = app.backend().windows;
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].options.label, window_label(first));
    EXPECT_EQ(windows[1].options.label, window_label(first + 1));
    // An address with no path gains a trailing slash in its stored form. The second address, with
    // path, query and fragment, is kept as given.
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
        // Both callbacks must be installed on every window.
        EXPECT_TRUE(w.callbacks.decide_navigation);
        EXPECT_TRUE(w.callbacks.new_window);
        // Its own first address always passes its navigation filter.
        EXPECT_TRUE(w.callbacks.decide_navigation(w.options.start_address));
    }
}

TEST(CreateWindow, AFailedCreationUsesUpItsNumber) {
    FakeApp app = make_app();
    const auto before = WINDOW_COUNTER.load();
    // fail_next_window makes only the next creation fail with that message, and create_window must
    // carry the message in its error.
    app.backend().fail_next_window("no window today");
    auto failed = create_window(app.handle(), "https://app.getovra.com/");
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message.find("no window today"), std::string::npos);

    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
    ASSERT_EQ(app.backend().windows.size(), 1u);
    // The failed attempt still used up before, so the first window that exists is labelled before
    // + 1 and no label is reused.
    EXPECT_EQ(app.backend().windows[0].options.label, window_label(before + 1));
}

TEST(CreateWindow, LabelsStayUniqueUnderConcurrentCreation) {
    // Windows are made on the main thread in the product, but the counter must
    // hold under any interleaving; drive the labels from several threads.
    constexpr int kThreads = 8, kPerThread = 500;
    // Each thread writes only its own vector, so no lock is needed; the joins come before any
    // read.
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kPerThread; ++i) {
                seen[t].push_back(window_label(WINDOW_COUNTER.fetch_add(1)));
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (const auto& s : seen) all.insert(s.begin(), s.end());
    // 8 × 500 = 4000 fetch_add results, all distinct, so the set must hold 4000 labels.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(NewWindowHook, ProductAddressesBecomeClientWindowsOthersGoToTheSystem) {
    FakeApp app = make_app();
    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
    auto& backend = app.backend();
    auto hook = backend.windows[0].callbacks.new_window;

    // The hook denies the webview's own popup every time. A client address is opened instead as a
    // new client window, and anything else goes to the system opener.
    EXPECT_EQ(hook("https://other.getovra.com/page", {}), shell::NewWindowDecision::Deny);
    EXPECT_EQ(hook("about:blank", {}), shell::NewWindowDecision::Deny);
    EXPECT_EQ(hook("https://evil.example/", {}), shell::NewWindowDecision::Deny);
    backend.fail_next_window("refused");
    // When the backend refuses the window, the hook still denies, and the address is not handed to
    // the system either.
    EXPECT_EQ(hook("https://app.getovra.com/again", {}), shell::NewWindowDecision::Deny);

    // Only the first hook call made a window and the refused one left none behind, so there are
    // two in total with the original.
    ASSERT_EQ(backend.windows.size(), 2u);
    EXPECT_EQ(backend.windows[1].options.start_address, "https://other.getovra.com/page");
    EXPECT_EQ(backend.opened_uris,
              (std::vector<std::string>{"about:blank", "https://evil.example/"}));
}

TEST(NavigationFilter, ForeignAddressesAreHandedOverInCanonicalFormAndCancelled) {
    FakeApp app = make_app();
    ASSERT_TRUE(create_window(app.handle(), "https://app.getovra.com/").has_value());
    auto& backend = app.backend();
    auto nav = backend.windows[0].callbacks.decide_navigation;
    EXPECT_TRUE(nav("https://app.getovra.com/inbox"));
    EXPECT_TRUE(nav("http://x.getovra.com/"));
    // Foreign addresses are handed over in canonical form: scheme and host lower-cased, the
    // default port 443 dropped, and /a/../b resolved to /b.
    EXPECT_FALSE(nav("HTTPS://Example.COM:443/a/../b"));
    // The bare domain, without a subdomain, counts as foreign and also goes to the system.
    EXPECT_FALSE(nav("https://getovra.com/"));
    EXPECT_EQ(backend.opened_uris,
              (std::vector<std::string>{"https://example.com/b", "https://getovra.com/"}));
}

TEST(Setup, HandsAMainWindowFailureBackToTheShell) {
    auto builder = shell::new_app_builder();
    builder.set_setup_step(setup);
    auto app = FakeApp::build(std::move(builder), shell::ApplicationDescription{},
                              [](FakeBackend& b) { b.fail_next_window("no display"); });
    ASSERT_TRUE(app.has_value());
    auto result = app->run_setup();
    ASSERT_FALSE(result.has_value());
    // The error that the shell receives carries the backend's message, and no window is recorded.
    EXPECT_NE(result.error().find("no display"), std::string::npos);
    EXPECT_TRUE(app->backend().windows.empty());
}

}  // namespace
}  // namespace ovra
