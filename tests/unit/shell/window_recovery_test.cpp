// When a window reloads by itself: the bound on automatic reloads, the retry
// of a failed load when the network is back, and the user's reload; and the
// zoom keys' steps.
#include "shell/window_recovery.hpp"

#include <gtest/gtest.h>

#include "shell/zoom_level.hpp"

namespace ovra::shell {
namespace {

using Action = WindowRecovery::Action;
using namespace std::chrono_literals;

const WindowRecovery::Clock::time_point t0{};

TEST(WindowRecovery, ReloadsUpToTheBoundWithinTheSpanThenShowsTheErrorPage) {
    WindowRecovery r;
    for (int i = 0; i < WindowRecovery::kAutomaticReloads; ++i) {
        EXPECT_EQ(r.content_ended(t0 + i * 1s), Action::Reload) << i;
        EXPECT_FALSE(r.showing_failure());
    }
    EXPECT_EQ(r.content_ended(t0 + 10s), Action::ShowError);
    EXPECT_TRUE(r.showing_failure());
    // Once it has given up, time alone does not start it again: the error
    // page stays until the user reloads.
    EXPECT_EQ(r.content_ended(t0 + 10 * WindowRecovery::kReloadSpan), Action::ShowError);
    // Nor does the network: there is no failed load to retry.
    EXPECT_FALSE(r.network_available());

    r.user_reload();
    EXPECT_FALSE(r.showing_failure());
    for (int i = 0; i < WindowRecovery::kAutomaticReloads; ++i) {
        EXPECT_EQ(r.content_ended(t0 + 20 * WindowRecovery::kReloadSpan), Action::Reload) << i;
    }
    EXPECT_EQ(r.content_ended(t0 + 20 * WindowRecovery::kReloadSpan), Action::ShowError);
}

TEST(WindowRecovery, CrashesSpreadWiderThanTheSpanAlwaysReload) {
    WindowRecovery r;
    // One crash more than the bound, but the oldest has left the span by the
    // time the last one comes.
    for (int i = 0; i < WindowRecovery::kAutomaticReloads; ++i) {
        ASSERT_EQ(r.content_ended(t0 + i * 1s), Action::Reload);
    }
    EXPECT_EQ(r.content_ended(t0 + WindowRecovery::kReloadSpan), Action::Reload);
    // ...and one within the span of the rest is over the bound.
    EXPECT_EQ(r.content_ended(t0 + WindowRecovery::kReloadSpan), Action::ShowError);
}

TEST(WindowRecovery, AFailedLoadIsRetriedOncePerFailureWhenTheNetworkIsBack) {
    WindowRecovery r;
    EXPECT_FALSE(r.network_available()) << "nothing failed: nothing to retry";

    r.load_failed();
    EXPECT_TRUE(r.showing_failure());
    EXPECT_TRUE(r.network_available());
    // Several reports of one change, or the retry under way: one retry.
    EXPECT_FALSE(r.network_available());

    r.load_failed();  // the retry failed too
    EXPECT_TRUE(r.network_available());

    // The user went elsewhere: the failed address is not loaded behind their back.
    r.load_failed();
    r.other_document_shown();
    EXPECT_FALSE(r.showing_failure());
    EXPECT_FALSE(r.network_available());

    // The user's reload takes over the retry.
    r.load_failed();
    r.user_reload();
    EXPECT_FALSE(r.network_available());
}

TEST(WindowRecovery, AReloadAfterACrashIsNoLongerAFailedLoad) {
    WindowRecovery r;
    r.load_failed();
    EXPECT_EQ(r.content_ended(t0), Action::Reload);
    EXPECT_FALSE(r.showing_failure());
    EXPECT_FALSE(r.network_available());
}

TEST(ZoomLevel, StepsThroughTheBrowserLevelsAndStopsAtTheEnds) {
    struct Case {
        const char* why;
        double from;
        int steps;
        double expected;
    };
    const Case cases[] = {
        {"up from the default", 1.0, 1, 1.1},
        {"down from the default", 1.0, -1, 0.9},
        {"two steps at once", 1.0, 2, 1.25},
        {"a level read back with rounding", 1.1000000001, 1, 1.25},
        {"between two levels, up", 1.05, 1, 1.1},
        {"between two levels, down", 1.05, -1, 1.0},
        {"held at the largest", 5.0, 1, 5.0},
        {"held at the smallest", 0.25, -1, 0.25},
        {"no step", 1.5, 0, 1.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(step_zoom(c.from, c.steps), c.expected) << c.why;
}

}  // namespace
}  // namespace ovra::shell
