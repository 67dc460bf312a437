// The running application: build, event loop, set-up step and process end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

#include "shell/acl/access_test.hpp"
#include "shell/app_core.hpp"
#include "shell/hand_over.hpp"
#include "shell/page_bridge.hpp"
#include "shell/plugins/plugins.hpp"

namespace ovra::shell {
namespace {

// Printed together, then followed by the step's error, in run_setup_step's failure line.
constexpr const char* kSetupFailure = "Failed to setup app: ";
constexpr const char* kSetupHookError = "error encountered during setup hook: ";

}  // namespace

AppCore::AppCore(ApplicationDescription description, std::vector<std::unique_ptr<Plugin>> plugins,
                 CommandHandler command_handler, std::unique_ptr<Backend> backend)
    : description_(std::move(description)),
      plugins_(std::move(plugins)),
      command_handler_(std::move(command_handler)),
      backend_(std::move(backend)),
      access_gate_([this](const CallerInfo& caller, const std::string& command) {
          // The gate captures `this`, so it must not be called after the core is gone.
          return decide(caller, command);
      }) {}

CallAccess AppCore::decide(const CallerInfo& caller, const std::string& command) const {
    // Without a table nothing is granted: fail closed, as a table that holds
    // no grant and requires one of every command.
    static const std::shared_ptr<const acl::AccessTable> nothing_granted =
        acl::new_access_table({}, {}, {}, {}, {}, /*app_manifest_declared=*/true);
    // The returned CallAccess holds this shared_ptr, so the table outlives the decision even if
    // the description changes.
    std::shared_ptr<const acl::AccessTable> table =
        description_.access_table ? description_.access_table : nothing_granted;
    // Local callers carry no address; remote callers carry the page URL the backend reported.
    const acl::Caller who =
        caller.local ? acl::Caller(acl::LocalCaller{}) : acl::Caller(acl::RemoteCaller{caller.url});
    // A window's web view carries the window's own label.
    acl::AccessDecision decision =
        acl::check_access(*table, command, caller.window_label, caller.window_label, who);
    return CallAccess(std::move(table), std::move(decision));
}

Plugin* AppCore::plugin(std::string_view name) const {
    for (const auto& p : plugins_) {
        // Returns the first plug-in with that name, or nullptr when there is none.
        if (p->name() == name) return p.get();
    }
    return nullptr;
}

std::vector<PageScript> AppCore::shared_page_scripts() const {
    std::vector<PageScript> scripts;
    // Order is the shell's call script, then plug-in scripts in vector order, then the
    // description's global scripts.
    scripts.push_back({page_bridge::shell_page_script(), /*main_frame_only=*/true});
    for (const auto& p : plugins_) {
        for (auto& s : p->page_scripts()) scripts.push_back(std::move(s));
    }
    for (const auto& source : description_.global_page_scripts) {
        scripts.push_back({source, /*main_frame_only=*/true});
    }
    return scripts;
}

bool AppCore::claim_label(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    // False when the label is already open, which refuses a second window under the same label.
    return open_labels_.insert(label).second;
}

void AppCore::release_label(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    open_labels_.erase(label);
}

void AppCore::window_closed(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(windows_mutex_);
        // True only if this label was open and was the last one, so closing an unknown label never
        // quits; quit runs after the lock is released.
        last = open_labels_.erase(label) > 0 && open_labels_.empty();
    }
    if (last) backend_->quit();
}

std::size_t AppCore::open_windows() const {
    std::lock_guard lock(windows_mutex_);
    return open_labels_.size();
}

bool AppCore::take_setup_turn() {
    std::lock_guard lock(windows_mutex_);
    // Guarded by the same mutex, so among concurrent callers exactly one gets true.
    if (setup_taken_) return false;
    setup_taken_ = true;
    return true;
}

// ---------------------------------------------------------------------------

const ApplicationDescription& AppHandle::description() const {
    return core_->description();
}

void AppHandle::post_to_main(std::function<void()> fn) const {
    core_->backend().post(std::move(fn));
}

Plugin* AppHandle::plugin(std::string_view name) const {
    return core_->plugin(name);
}

void AppHandle::exit(int code) const {
    end_process(code);
}

AppHandle clone_app_handle(const App& app) {
    return app;
}

void end_process(int code) {
    std::cout.flush();
    std::cerr.flush();
    // Flushes every C output stream, which _Exit would not do.
    std::fflush(nullptr);
    // Worker tasks may still run; static destructors must not pull the world
    // away from under them, so the process ends without running them.
    std::_Exit(code);
}

Result<std::shared_ptr<AppCore>, ShellError> build_app_core(AppBuilder builder,
                                                            ApplicationDescription description,
                                                            std::unique_ptr<Backend> backend) {
    // The builder's first address lets the backend start the web view early while plug-ins
    // initialise.
    AppIdentity identity{description.config.identifier, description.config.product_name,
                         description.default_window_icon, builder.first_address()};
    // A platform failure returns before any plug-in is touched.
    OVRA_RETURN_IF_ERROR(backend->init(identity));

    // The shell's own modules come after the application's plug-ins, so their
    // page scripts run after the plug-ins' ones.
    auto& plugins = builder.plugins();
    // The shell's window module is added only when no plug-in already uses the name "window", so
    // an application's own "window" plug-in takes its place.
    const bool window_taken = std::any_of(plugins.begin(), plugins.end(),
                                          [](const auto& p) { return p->name() == "window"; });
    if (!window_taken) plugins.push_back(window_module_plugin());
    auto core = std::make_shared<AppCore>(std::move(description), std::move(plugins),
                                          std::move(builder.command_handler()), std::move(backend));
    const AppHandle handle(core);
    for (const auto& plugin : core->plugins()) {
        const auto& settings = core->description().plugins;
        const auto found = settings.find(std::string(plugin->name()));
        // Nullptr when the description holds no settings under the plug-in's name.
        const nlohmann::ordered_json* own = found == settings.end() ? nullptr : &found->second;
        // The first failing plug-in ends the build; plug-ins after it are never initialised.
        OVRA_RETURN_IF_ERROR(plugin->initialize(handle, own));
    }
    return core;
}

void run_setup_step(const std::shared_ptr<AppCore>& core, SetupStep& step) {
    // The turn is taken even when the step is empty, so a later call never runs a step.
    if (!core->take_setup_turn() || !step) return;
    App app(core);
    auto done = step(app);
    if (!done) {
        std::fprintf(stderr, "%s%s%s\n", kSetupFailure, kSetupHookError, done.error().c_str());
        // Ends the process immediately with code 101 rather than returning to the loop.
        end_process(101);
    }
}

ShellError run_app(AppBuilder builder, ApplicationDescription description) {
    // Taken out before the builder is moved into build_app_core.
    SetupStep setup = std::move(builder.setup_step());
    std::unique_ptr<Backend> backend = builder.take_backend();
    if (!backend) {
        return ShellError{ShellErrorKind::Runtime, "no platform backend was handed to the shell"};
    }
    auto built = build_app_core(std::move(builder), std::move(description), std::move(backend));
    if (!built) return std::move(built).error();
    std::shared_ptr<AppCore> core = std::move(built).value();
    // `setup` is captured by reference; it lives in this frame, which run does not leave until the
    // loop ends.
    core->backend().run([core, &setup] { run_setup_step(core, setup); });
    // The loop ended: the last window has closed (or the application asked to end).
    end_process(0);
}

Result<void, ShellError> open_in_browser(const App& app, const std::string& address) {
    return hand_over(app.core().backend(), address);
}

}  // namespace ovra::shell
