// When a window loads its page again by itself: after its web content ended
// (a crash, an out-of-memory kill, or a hang that the window ended), and after
// a failed load once the network is back. The backend reports what happened
// and carries out the answer; the decisions and their bounds live here.
#pragma once

#include <chrono>
#include <deque>

namespace ovra::shell {

class WindowRecovery {
  public:
    using Clock = std::chrono::steady_clock;

    // A page that takes its renderer down as soon as it loads would otherwise
    // reload for ever: at most this many reloads of the window's own within
    // the span, after which the window shows its error page until the user
    // reloads.
    static constexpr int kAutomaticReloads = 3;
    static constexpr std::chrono::seconds kReloadSpan{120};
    // How long content may stay unresponsive, once the web view says so,
    // before the window ends it: about the ten seconds after which users give
    // up on a program that does not answer.
    static constexpr std::chrono::seconds kUnresponsiveWait{10};

    enum class Action {
        Reload,     // load the shown address again
        ShowError,  // the bound is spent: the window's error page, which the user's reload retries
    };

    // The window's web content ended.
    Action content_ended(Clock::time_point now);
    // A main-frame load failed and the web view's error page shows.
    void load_failed() { load_failed_ = true; }
    // A document other than the failed one is shown (the user went back, or
    // followed a link): nothing is left to retry.
    void other_document_shown();
    // The network became available: true when the window should try its
    // failed load again (once per failure: the retry clears it).
    bool network_available();
    // The user's own reload: whatever failed before, the window loads again,
    // and its automatic reloads start counting afresh.
    void user_reload();
    // Whether what the window shows is a failure of its own (a failed load or
    // the error page), which a reload must replace by loading the address.
    bool showing_failure() const { return load_failed_ || gave_up_; }

  private:
    std::deque<Clock::time_point> reloads_;
    bool load_failed_ = false;
    bool gave_up_ = false;
};

}  // namespace ovra::shell
