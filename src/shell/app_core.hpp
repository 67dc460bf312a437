// The running application behind every AppHandle. Shell-internal: the client
// sees it only through AppHandle.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"

namespace ovra::shell {

// Decides whether a page call may run, and with what access data. The default
// is the shell's access test against the description's access table (no
// table: every call is refused). Tests may put another gate in its place.
using AccessGate = std::function<CallAccess(const CallerInfo& caller, const std::string& command)>;

class AppCore : public std::enable_shared_from_this<AppCore> {
  public:
    AppCore(ApplicationDescription description, std::vector<std::unique_ptr<Plugin>> plugins,
            CommandHandler command_handler, std::unique_ptr<Backend> backend);

    const ApplicationDescription& description() const { return description_; }
    Backend& backend() { return *backend_; }
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
    Plugin* plugin(std::string_view name) const;
    CommandHandler& command_handler() { return command_handler_; }
    AccessGate& access_gate() { return access_gate_; }
    // The access test itself: the caller's window (whose web view carries the
    // same label) and address against the description's access table. The
    // decision keeps that table alive.
    CallAccess decide(const CallerInfo& caller, const std::string& command) const;

    // Scripts every page of every window gets ahead of the window's own: the
    // shell's call protocol, the plug-ins' in registration order (the shell's
    // own modules last among them), then the global scripts of the description
    // (which define the page-facing bridge object).
    std::vector<PageScript> shared_page_scripts() const;

    // Window bookkeeping (main thread). A label is taken while its window is open.
    bool claim_label(const std::string& label);
    void release_label(const std::string& label);
    // Called when a window is gone; ends the loop after the last one.
    void window_closed(const std::string& label);
    std::size_t open_windows() const;

    // True exactly once: the set-up step's turn.
    bool take_setup_turn();

  private:
    ApplicationDescription description_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler command_handler_;
    std::unique_ptr<Backend> backend_;
    AccessGate access_gate_;
    mutable std::mutex windows_mutex_;
    std::set<std::string> open_labels_;
    bool setup_taken_ = false;
};

// Builds the application on `backend`: init the platform, then initialise every
// plug-in with its settings, in registration order. No event loop runs yet.
Result<std::shared_ptr<AppCore>, ShellError> build_app_core(AppBuilder builder,
                                                            ApplicationDescription description,
                                                            std::unique_ptr<Backend> backend);

// Runs the builder's set-up step (at most once per core) and ends the process
// with the shell's set-up report and code 101 when it fails.
void run_setup_step(const std::shared_ptr<AppCore>& core, SetupStep& step);

// One message from the bridge script of `window_label`'s top frame: decodes it
// into a CommandInvocation, applies the access gate and routes it to a plug-in
// or the application's command handler. Every message gets exactly one reply.
void dispatch_page_message(AppCore& core, const std::string& window_label,
                           const std::string& page_address, const std::string& message,
                           PageMessageReply reply);

// Ends the process after flushing stdout and stderr; running tasks are not waited for.
[[noreturn]] void end_process(int code);

}  // namespace ovra::shell
