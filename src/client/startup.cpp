#include "client/startup.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "client/open_new_window.hpp"
#include "client/product.hpp"
#include "client/update_task.hpp"
#include "client/window_factory.hpp"
#include "common/sized_thread.hpp"
#include "common/standard_streams.hpp"
#include "config/client_description.hpp"
#include "shell/backend.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/updater/updater_plugin.hpp"

#ifdef OVRA_FAULT_INJECTION
#include "client/fault_injection.hpp"
#endif

namespace ovra {
namespace {

// One whole line on stderr, then out: the report must not interleave or be lost.
[[noreturn]] void fail_startup(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(kStartupFailureExitCode);
}

bool fault(const char* name) {
#ifdef OVRA_FAULT_INJECTION
    return fault_requested(name);
#else
    (void)name;
    return false;
#endif
}

}  // namespace

Result<void, shell::SetupError> setup(shell::App& app) {
    auto window = fault("main-window")
                      ? Result<shell::ClientWindow, shell::ShellError>(fail(shell::ShellError{
                            shell::ShellErrorKind::Window, "injected window failure"}))
                      : create_window(app, PRODUCT_URL);
    if (!window) return fail(window.error().to_string());

    shell::AppHandle task_app = shell::clone_app_handle(app);
    // Detached: nothing waits for, cancels or reads the task. Its manifest
    // request waits until the main page has had its turn: its TLS set-up would
    // otherwise compete with the web view's processes starting.
    (void)shell::spawn_task([task_app = std::move(task_app)]() mutable {
        std::this_thread::sleep_for(kUpdateCheckDelay);
        update_task(std::move(task_app));
    });
    return Ok{};
}

void run(std::unique_ptr<shell::Backend> platform) {
    reserve_standard_streams();
    shell::AppBuilder builder = shell::new_app_builder();
    builder.set_backend(std::move(platform));
    builder.add_plugin(shell::opener_plugin(shell::OpenerOptions{.link_click_script = true}));
    builder.add_plugin(shell::notification_plugin());
    builder.add_plugin(shell::dialog_plugin());
    builder.add_plugin(shell::updater_plugin());
    builder.set_command_handler(handle_command);
    builder.set_setup_step(setup);
    // The main window's address, so that the web view's network side starts
    // while the shell is still being built.
    builder.set_first_address(std::string(PRODUCT_URL));

    std::optional<Result<shell::ApplicationDescription, std::string>> built;
    // The injected failure asks for a stack larger than any address space, so
    // the system refuses it whatever its overcommit policy.
    const std::size_t stack = fault("thread") ? (std::size_t{1} << 62) : kDescriptionThreadStack;
    auto started = run_on_sized_thread(stack, [&built] {
        shell::AssetTable assets;
        if (fault("description")) {
            built.emplace(fail(std::string("injected description failure")));
            return;
        }
        // Nothing may leave the thread's start routine as an exception: that
        // would end the process without the report below.
        try {
            built.emplace(config::build_app_description(std::move(assets)));
        } catch (const std::exception& error) {
            built.emplace(fail(std::string(error.what())));
        }
    });
    if (!started) {
        fail_startup("unable to create thread with 8MiB stack: " + started.error().debug());
    }
    if (!built || !*built) {
        fail_startup("the application description failed during its creation: " +
                     (built ? built->error() : std::string("no result")));
    }

    shell::ApplicationDescription description = std::move(**built);
#ifdef OVRA_FAULT_INJECTION
    if (fault("shell")) {
        // A real build failure: the updater refuses a plain-http endpoint.
        description.plugins["updater"]["endpoints"] = {"http://files.ovrastatic.net/latest.json"};
    }
#endif
    shell::ShellError error = shell::run_app(std::move(builder), std::move(description));
    fail_startup("Erro ao iniciar a aplicação: " + error.debug());
}

}  // namespace ovra
