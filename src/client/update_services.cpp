// The update task's services as the running shell provides them.
#include <atomic>

#include "client/update_task.hpp"
#include "common/standard_streams.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/updater/updater_plugin.hpp"
#include "shell/shell.hpp"

namespace ovra {
namespace {

// Adapts the running shell to UpdateServices: the checker and dialog calls go through the stored
// app handle, the release check and install go straight to the updater functions.
class ShellUpdateServices final : public UpdateServices {
  public:
    explicit ShellUpdateServices(shell::AppHandle app) : app_(std::move(app)) {}

    Result<updater::UpdateChecker, updater::UpdateError> get_update_checker() override {
        return shell::get_update_checker(app_);
    }

    Result<std::optional<updater::AvailableUpdate>, updater::UpdateError> check_for_update(
        const updater::UpdateChecker& checker) override {
        return updater::check_for_update(checker);
    }

    bool confirm_dialog_blocking(const MessageDialogRequest& request) override {
        // get() holds the calling worker thread until the user answers, which is why the task must
        // not run on the event loop.
        return shell::show_message_dialog(app_, request).get();
    }

    updater::UpdateError fetch_and_install_release(
        const updater::AvailableUpdate& update, const updater::ChunkCallback& on_chunk,
        const updater::DownloadFinishedCallback& on_finished) override {
        return updater::fetch_and_install_release(update, on_chunk, on_finished);
    }

    void write_stdout_line(std::string_view line) override { write_console_line(1, line); }
    void write_stderr_line(std::string_view line) override { write_console_line(2, line); }

  private:
    shell::AppHandle app_;
};

}  // namespace

void update_task(shell::AppHandle app) {
    // One check per process, whoever calls again.
    static std::atomic<bool> started{false};
    // exchange makes the first caller the only one that proceeds, even when calls race across
    // threads; every later call returns at once and drops its handle unused.
    if (started.exchange(true)) return;
    // Lives on this thread's stack only while the synchronous check below runs.
    ShellUpdateServices services(std::move(app));
    update_task(services);
}

}  // namespace ovra
