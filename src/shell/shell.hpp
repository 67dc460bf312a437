// The web-view application shell: plain C++ API. Nothing here names a toolkit;
// the backend (src/shell/gtk today, a Win32 one later) lives behind backend.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/acl/access_test.hpp"
#include "shell/app_description.hpp"
#include "shell/error.hpp"
#include "shell/modal_ui_hosts.hpp"
#include "url/url.hpp"

namespace ovra::shell {

using Json = nlohmann::json;

class AppCore;  // the running application (shell-internal)
class Backend;  // the platform under the shell (backend.hpp)
class Plugin;
class CommandInvocation;

// ---------------------------------------------------------------------------
// Application handle: cheap to copy; every copy reaches the same application.
// Safe to use from any thread: work that must touch the UI is posted to the
// main thread.
class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    const ApplicationDescription& description() const;
    // Runs `fn` on the main thread (soon; never inline).
    void post_to_main(std::function<void()> fn) const;
    // The registered plug-in with that name, or nullptr.
    Plugin* plugin(std::string_view name) const;
    template <class P>
    P* plugin_as(std::string_view name) const {
        return dynamic_cast<P*>(plugin(name));
    }
    // Ends the process with `code` (after a best-effort flush of stdout/stderr).
    [[noreturn]] void exit(int code) const;
    // Starts the program afresh and ends this process.
    [[noreturn]] void restart_application() const;

    AppCore& core() const { return *core_; }

  private:
    friend class WeakAppHandle;
    std::shared_ptr<AppCore> core_;
};

// A handle that does not keep the application alive, for callbacks that the
// application itself ends up holding (a window's hooks live in its backend).
class WeakAppHandle {
  public:
    explicit WeakAppHandle(const AppHandle& app) : core_(app.core_) {}
    // The application, while it still exists.
    std::optional<AppHandle> lock() const {
        auto core = core_.lock();
        if (!core) return std::nullopt;
        return AppHandle(std::move(core));
    }

  private:
    std::weak_ptr<AppCore> core_;
};

// The running application as the set-up step and the command handler see it.
using App = AppHandle;

AppHandle clone_app_handle(const App& app);

// ---------------------------------------------------------------------------
// Asynchronous run time: a pool of worker threads, created on first use.
// The handle holds nothing: nobody waits for a task, cancels it or reads its
// result, and dropping the handle does not stop the task.
class TaskHandle {};
TaskHandle spawn_task(std::function<void()> task);

// ---------------------------------------------------------------------------
// Plug-ins
struct PageScript {
    std::string source;
    bool main_frame_only = true;
};

// Who called a command: the shell establishes this itself, never from the page's word.
struct CallerInfo {
    std::string window_label;
    std::string url;  // full address of the calling page (main frame)
    bool local = false;
};

using InvokePayload = std::variant<Json, std::vector<std::uint8_t>>;

// The access test's decision on one page call, as it travels with the call to
// its command: the grants that fit the call, in table order, and the called
// plug-in's scope entry. Both point into the access table the decision was
// made against, which this keeps alive, so a copy that a handler keeps past
// the call stays valid.
class CallAccess {
  public:
    // Nothing granted: a call that no access test has seen.
    CallAccess() = default;
    // `decision` must have been made against `table` (or point into no table).
    CallAccess(std::shared_ptr<const acl::AccessTable> table, acl::AccessDecision decision)
        : table_(std::move(table)), decision_(std::move(decision)) {}

    bool allowed() const { return decision_.allowed; }
    const acl::CommandTarget& target() const { return decision_.target; }
    const std::vector<const acl::CommandGrant*>& grants() const { return decision_.grants; }
    // Null for an application command and for a plug-in without a scope entry.
    const acl::PluginScope* plugin_scope() const { return decision_.plugin_scope; }
    // When refused: the text that the page's call fails with.
    const std::string& refusal() const { return decision_.refusal; }

  private:
    std::shared_ptr<const acl::AccessTable> table_;
    acl::AccessDecision decision_;
};

// The answer to one page call. It is given at most once, whoever holds it and
// from whatever thread; an answer dropped by its last holder unanswered is
// rejected by the shell, so every page call settles.
class CallAnswer {
  public:
    using Responder = std::function<void(bool ok, Json value)>;
    CallAnswer(std::string command, Responder responder);
    ~CallAnswer();
    CallAnswer(const CallAnswer&) = delete;
    CallAnswer& operator=(const CallAnswer&) = delete;

    void resolve(Json value);
    void reject(std::string error_text);  // the page's promise rejects with this text
    bool answered() const { return answered_.load(); }

  private:
    bool take_turn() { return !answered_.exchange(true); }
    std::string command_;
    Responder responder_;
    std::atomic<bool> answered_{false};
};

// One call from a page. Answer it exactly once with resolve() or reject(), or
// take the answer with defer() and give it later (a dialog that closes, a
// worker that finishes); an invocation destroyed unanswered, with nobody else
// holding its answer, is rejected by the shell.
class CommandInvocation {
  public:
    using Responder = CallAnswer::Responder;
    CommandInvocation(AppHandle app, std::string command, InvokePayload payload, CallerInfo caller,
                      Responder responder, CallAccess access = {});
    CommandInvocation(const CommandInvocation&) = delete;
    CommandInvocation& operator=(const CommandInvocation&) = delete;

    // For plug-in commands "plugin:<module>|<name>"; application commands: the bare name.
    const std::string& command() const { return command_; }
    const InvokePayload& payload() const { return payload_; }
    const CallerInfo& caller() const { return caller_; }
    // What the access test let this call through with.
    const CallAccess& access() const { return access_; }
    AppHandle& app() { return app_; }

    void resolve(Json value) { answer_->resolve(std::move(value)); }
    void reject(std::string error_text) { answer_->reject(std::move(error_text)); }
    bool answered() const { return answer_->answered(); }
    // A handle on this call's answer that outlives the invocation. A handler
    // that defers reports the call as handled.
    std::shared_ptr<CallAnswer> defer() const { return answer_; }

  private:
    AppHandle app_;
    std::string command_;
    InvokePayload payload_;
    CallerInfo caller_;
    CallAccess access_;
    std::shared_ptr<CallAnswer> answer_;
};

// Reads a string argument (command_argument.cpp); the error text is the shell's argument error
// ("invalid args `{}` for command `{}`: {}").
Result<std::string, std::string> command_argument_string(const CommandInvocation& call,
                                                         std::string_view command_name,
                                                         std::string_view key);
// Reads an object argument, with the same error texts ("a map" where a string
// would say "a string").
Result<Json, std::string> command_argument_object(const CommandInvocation& call,
                                                  std::string_view command_name,
                                                  std::string_view key);
// The shell's argument error: "invalid args `{key}` for command `{command}`: {inner}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              const std::string& inner);

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Scripts added to every page ahead of the application's own.
    virtual std::vector<PageScript> page_scripts() const { return {}; }
    // Called once when the application is built; a failure fails the build.
    virtual Result<void, ShellError> initialize(const AppHandle& app,
                                                const nlohmann::ordered_json* settings) {
        return Ok{};
    }
    // `name` is the part after "plugin:<module>|". Return false when not handled.
    virtual bool handle_command(std::string_view name, CommandInvocation& call) { return false; }
};

// ---------------------------------------------------------------------------
// Application builder
using CommandHandler = std::function<bool(CommandInvocation&)>;
using SetupError = std::string;  // a displayable, boxed error
using SetupStep = std::function<Result<void, SetupError>(App&)>;

class AppBuilder {
  public:
    AppBuilder();
    ~AppBuilder();
    AppBuilder(AppBuilder&&) noexcept;
    AppBuilder& operator=(AppBuilder&&) noexcept;

    // The platform the application runs on; run_app fails without one.
    void set_backend(std::unique_ptr<Backend> backend);
    std::unique_ptr<Backend> take_backend();
    // Registration order is kept; a plug-in whose name is taken replaces the earlier one in place.
    void add_plugin(std::unique_ptr<Plugin> plugin);
    void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
    void set_setup_step(SetupStep step) { setup_ = std::move(step); }
    // The address that the set-up step's first window opens (see AppIdentity).
    void set_first_address(std::string address) { first_address_ = std::move(address); }

    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
    std::vector<std::unique_ptr<Plugin>>& plugins() { return plugins_; }
    CommandHandler& command_handler() { return command_handler_; }
    SetupStep& setup_step() { return setup_; }
    const std::string& first_address() const { return first_address_; }

  private:
    std::unique_ptr<Backend> backend_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler command_handler_;
    SetupStep setup_;
    std::string first_address_;
};

AppBuilder new_app_builder();

// Builds the application on the builder's backend and runs the event loop on
// the calling thread. Returns only when the build fails (or no backend was
// handed in); when the loop ends (last window closed) the process exits 0.
ShellError run_app(AppBuilder builder, ApplicationDescription description);

// ---------------------------------------------------------------------------
// Windows
struct WindowFeatures {
    std::optional<int> x, y, width, height;
    bool toolbar_visible = true, menubar_visible = true, locationbar_visible = true;
    bool resizable = true, fullscreen = false;
};

enum class NewWindowDecision { Allow, Deny };

using NavigationHook = std::function<bool(const url::Url&)>;
using NewWindowHook = std::function<NewWindowDecision(const url::Url&, const WindowFeatures&)>;
// Whether a server may ask the user for credentials for a page of this origin
// (any frame's); without a hook the web view's own prompt always shows.
using CredentialHook = std::function<bool(const url::Url& origin)>;

// What a window's top document may save in the user's download folder. A
// download that any other document starts (a frame, at any depth) is never
// saved; without a policy nothing is.
struct DownloadPolicy {
    // Whether the top document at `page` may save a file.
    std::function<bool(const url::Url& page)> allow;
    // The name of a file whose own name is empty or unusable.
    std::string fallback_name = "download";
    // The desktop notification's title and body once a file has arrived under
    // `file_name`; without it, none is sent.
    std::function<std::pair<std::string, std::string>(const std::string& file_name)> arrived;
};

// A native window with a web view. Dropping it leaves the window open.
class ClientWindow {
  public:
    ClientWindow() = default;
    ClientWindow(AppHandle app, std::string label)
        : app_(std::move(app)), label_(std::move(label)) {}
    const std::string& label() const { return label_; }

  private:
    std::optional<AppHandle> app_;
    std::string label_;
};

class WindowBuilder {
  public:
    WindowBuilder(AppHandle app, std::string label, url::Url start)
        : app_(std::move(app)), label_(std::move(label)), start_(std::move(start)) {}

    WindowBuilder& set_title(std::string title) {
        title_ = std::move(title);
        return *this;
    }
    // Logical pixels, client area.
    WindowBuilder& set_inner_size(double width, double height) {
        width_ = width;
        height_ = height;
        return *this;
    }
    WindowBuilder& set_shadow(bool on) {
        shadow_ = on;
        return *this;
    }
    // Run at document creation in the main frame (or every frame), after the
    // shell's and the plug-ins' own scripts, in the order added.
    WindowBuilder& add_page_script(std::string source, bool main_frame_only = true) {
        scripts_.push_back({std::move(source), main_frame_only});
        return *this;
    }
    WindowBuilder& set_navigation_hook(NavigationHook hook) {
        nav_ = std::move(hook);
        return *this;
    }
    WindowBuilder& set_new_window_hook(NewWindowHook hook) {
        new_window_ = std::move(hook);
        return *this;
    }
    WindowBuilder& set_credential_hook(CredentialHook hook) {
        credentials_ = std::move(hook);
        return *this;
    }
    // Without it every document keeps the web view's own modal UI.
    WindowBuilder& set_modal_ui_hosts(ModalUiHosts hosts) {
        modal_ui_ = std::move(hosts);
        return *this;
    }
    WindowBuilder& set_download_policy(DownloadPolicy policy) {
        downloads_ = std::move(policy);
        return *this;
    }

    const AppHandle& app() const { return app_; }
    const std::string& label() const { return label_; }
    const url::Url& start_url() const { return start_; }
    const std::string& title() const { return title_; }
    double width() const { return width_; }
    double height() const { return height_; }
    bool shadow() const { return shadow_; }
    const std::vector<PageScript>& page_scripts() const { return scripts_; }
    const NavigationHook& navigation_hook() const { return nav_; }
    const NewWindowHook& new_window_hook() const { return new_window_; }
    const CredentialHook& credential_hook() const { return credentials_; }
    const std::optional<ModalUiHosts>& modal_ui_hosts() const { return modal_ui_; }
    const DownloadPolicy& download_policy() const { return downloads_; }

  private:
    AppHandle app_;
    std::string label_;
    url::Url start_;
    std::string title_;
    double width_ = 800, height_ = 600;
    bool shadow_ = true;
    std::vector<PageScript> scripts_;
    NavigationHook nav_;
    NewWindowHook new_window_;
    CredentialHook credentials_;
    std::optional<ModalUiHosts> modal_ui_;
    DownloadPolicy downloads_;
};

WindowBuilder new_window_builder(const App& app, std::string label, url::Url start);
Result<ClientWindow, ShellError> build_window(WindowBuilder builder);

// Hands an address to the system's default program for it, through the one
// door of hand_over.hpp and `app`'s backend: only http, https, mailto, tel and
// "about:blank" leave, in the parser's canonical form. Native: no access test.
Result<void, ShellError> open_in_browser(const App& app, const std::string& address);

}  // namespace ovra::shell
