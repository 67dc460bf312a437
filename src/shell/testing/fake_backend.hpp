// A headless, in-process backend for unit tests: no display, no web view, no
// event loop thread. It records what the core asks of the platform and lets a
// test play the web view's part (navigations, new-window requests, page
// messages, closing windows, answering dialogs).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_core.hpp"
#include "shell/backend.hpp"

namespace ovra::shell::testing {

struct FakeWindow {
    WindowOptions options;
    NativeWindowCallbacks callbacks;
    bool open = true;
};

struct FakeDialog {
    MessageDialogRequest request;
    std::function<void(bool)> done;
};

class FakeBackend : public Backend {
  public:
    // --- what a test arranges ---
    void fail_next_init(std::string message) { init_failure_ = std::move(message); }
    void fail_next_window(std::string message) { window_failure_ = std::move(message); }
    void fail_notifications(std::string message) { notify_failure_ = std::move(message); }

    // --- what the core did ---
    std::optional<AppIdentity> identity;
    std::vector<FakeWindow> windows;  // every window built, in order (closed ones stay, open=false)
    std::vector<std::string> opened_uris;
    std::vector<FakeDialog> dialogs;                 // shown, in order; answer through `done`
    std::vector<NotificationRequest> notifications;  // answered at once
    std::vector<std::string> toggled_maximize;       // window labels, in order
    bool quit_called = false;

    FakeWindow* window(std::string_view label);

    // --- the web view's part ---
    // Runs everything posted so far, and what that posts, on the calling thread.
    void run_posted();
    // Closes the window as the user would; the core sees `closed`.
    void close(std::string_view label);

    // Backend
    Result<void, ShellError> init(const AppIdentity& identity) override;
    void run(std::function<void()> on_ready) override;
    void post(std::function<void()> fn) override;
    Result<void, ShellError> create_window(WindowOptions options,
                                           NativeWindowCallbacks callbacks) override;
    Result<void, ShellError> open_uri(const std::string& address) override;
    void show_message_dialog(MessageDialogRequest request, std::function<void(bool)> done) override;
    void notify(NotificationRequest request,
                std::function<void(Result<void, ShellError>)> done) override;
    Result<void, ShellError> toggle_maximize(const std::string& label) override;
    void quit() override { quit_called = true; }
    // A channel no page can reach: the headless backend loads no pages.
    PageTransport page_transport() const override {
        return {"null", BridgeIsolation::IsolatedWorld};
    }

  private:
    std::optional<std::string> init_failure_, window_failure_, notify_failure_;
    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
};

// An application built on a FakeBackend, without an event loop: what run_app
// does up to the loop, with the loop's work left to the test.
class FakeApp {
  public:
    // `prepare` may arrange failures before the build (e.g. fail_next_init).
    static Result<FakeApp, ShellError> build(AppBuilder builder, ApplicationDescription description,
                                             const std::function<void(FakeBackend&)>& prepare = {});

    AppHandle handle() const { return AppHandle(core_); }
    FakeBackend& backend() const { return *backend_; }
    AppCore& core() const { return *core_; }
    // Runs the builder's set-up step once and returns its result (run_app would
    // instead end the process on failure).
    Result<void, SetupError> run_setup();

  private:
    std::shared_ptr<AppCore> core_;
    FakeBackend* backend_ = nullptr;
    SetupStep setup_;
};

}  // namespace ovra::shell::testing
