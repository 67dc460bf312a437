/*
 * Implements the recording test backend. Each Backend call appends to a public record, unless a
 * test armed a failure. Init and window failures are returned once and then cleared. A
 * notification failure stays armed. Posted work waits in a mutex-guarded queue that run_posted
 * drains on the caller's thread. FakeApp::build lets `prepare` arrange failures before the core is
 * built, keeps a raw pointer to the backend it hands to the core, and holds the set-up step for
 * run_setup.
 */
#include "shell/testing/fake_backend.hpp"

#include <utility>

namespace ovra::shell::testing {

FakeWindow* FakeBackend::window(std::string_view label) {
    // The newest window with that label: a label can come back after a close.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (it->options.label == label) return &*it;
    }
    return nullptr;
}

void FakeBackend::run_posted() {
    for (;;) {
        std::function<void()> fn;
        {
            // The lock covers only taking the item. It is released before `fn` runs, so `fn` can
            // call post on this non-recursive mutex without deadlocking, and what it posts is run
            // in this same call.
            std::lock_guard lock(posted_mutex_);
            if (posted_.empty()) return;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        fn();
    }
}

void FakeBackend::close(std::string_view label) {
    FakeWindow* w = window(label);
    // An unknown or already closed label does nothing, so `closed` fires at most once per window
    // record.
    if (!w || !w->open) return;
    w->open = false;
    if (w->callbacks.closed) w->callbacks.closed();
}

Result<void, ShellError> FakeBackend::init(const AppIdentity& id) {
    if (init_failure_) {
        // Moving the message out and resetting makes the failure one-shot: the next init succeeds.
        std::string message = std::move(*init_failure_);
        init_failure_.reset();
        return fail(ShellError{ShellErrorKind::Runtime, std::move(message)});
    }
    identity = id;
    return Ok{};
}

void FakeBackend::run(std::function<void()> on_ready) {
    // Reset so that a later run is not ended at once by an earlier quit.
    quit_called = false;
    post(std::move(on_ready));
    while (!quit_called) {
        {
            std::lock_guard lock(posted_mutex_);
            // Returns when the queue is found empty, even if quit was never called.
            if (posted_.empty()) return;
        }
        run_posted();
    }
}

void FakeBackend::post(std::function<void()> fn) {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(fn));
}

Result<void, ShellError> FakeBackend::create_window(WindowOptions options,
                                                    NativeWindowCallbacks callbacks) {
    if (window_failure_) {
        std::string message = std::move(*window_failure_);
        window_failure_.reset();
        return fail(ShellError{ShellErrorKind::Window, std::move(message)});
    }
    // Recorded as open. A push_back can move the vector's elements, so a FakeWindow* from window()
    // should not be held across a later create_window.
    windows.push_back({std::move(options), std::move(callbacks), true});
    return Ok{};
}

Result<void, ShellError> FakeBackend::open_uri(const std::string& address) {
    opened_uris.push_back(address);
    return Ok{};
}

void FakeBackend::show_message_dialog(MessageDialogRequest request,
                                      std::function<void(bool)> done) {
    dialogs.push_back({std::move(request), std::move(done)});
}

void FakeBackend::notify(NotificationRequest request,
                         std::function<void(Result<void, ShellError>)> done) {
    if (notify_failure_) {
        // The failure is not cleared, so every notification fails until the test arranges
        // otherwise. `done` runs before notify returns.
        done(fail(ShellError{ShellErrorKind::Notification, *notify_failure_}));
        return;
    }
    notifications.push_back(std::move(request));
    done(Ok{});
}

Result<void, ShellError> FakeBackend::toggle_maximize(const std::string& label) {
    FakeWindow* w = window(label);
    if (!w || !w->open)
        return fail(ShellError{ShellErrorKind::Window, "no open window `" + label + "`"});
    // Recorded only for a window that exists and is open.
    toggled_maximize.push_back(label);
    return Ok{};
}

Result<FakeApp, ShellError> FakeApp::build(AppBuilder builder, ApplicationDescription description,
                                           const std::function<void(FakeBackend&)>& prepare) {
    auto backend = std::make_unique<FakeBackend>();
    // The raw pointer is kept because the unique_ptr's ownership moves into build_app_core below.
    FakeBackend* raw = backend.get();
    if (prepare) prepare(*raw);
    // Taken before `builder` is moved into build_app_core.
    SetupStep setup = std::move(builder.setup_step());
    auto core = build_app_core(std::move(builder), std::move(description), std::move(backend));
    OVRA_RETURN_IF_ERROR(core);
    FakeApp app;
    app.core_ = std::move(core).value();
    app.backend_ = raw;
    app.setup_ = std::move(setup);
    return app;
}

Result<void, SetupError> FakeApp::run_setup() {
    // With no set-up step, or when the core does not grant the turn, this counts as success and
    // nothing runs.
    if (!setup_ || !core_->take_setup_turn()) return Ok{};
    App app(core_);
    return setup_(app);
}

}  // namespace ovra::shell::testing
