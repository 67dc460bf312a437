// The client's self-update, run once per process on the shell's run time:
// check, report, ask, download and install, each failure in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/plugins/plugins.hpp"
#include "updater/checker.hpp"
#include "updater/install.hpp"
#include "updater/update_error.hpp"

namespace ovra {

namespace shell {
class AppHandle;
}

// The confirmation dialog as the task asks for it: information kind, two
// buttons, no owner window (the shell's own dialog options).
using MessageDialogRequest = shell::MessageDialogOptions;

inline constexpr const char* kUpdateDialogTitle = "Atualização disponível";
inline constexpr const char* kUpdateDialogOk = "Atualizar";
inline constexpr const char* kUpdateDialogCancel = "Depois";

// The task's console lines ({} filled in by the functions below).
std::string update_available_line(std::string_view version);  // "Atualização disponível: {}"
inline constexpr const char* kUpdateRefusedLine = "Usuário recusou a atualização";
std::string download_progress_line(std::uint64_t downloaded, std::optional<std::uint64_t> total);
inline constexpr const char* kDownloadFinishedLine = "Download concluído, preparando instalação...";
std::string update_failed_line(
    std::string_view error_text);  // "Erro ao verificar atualizações: {}"

// The version as the dialog shows it: whole up to kDialogVersionLimit code
// points, else its first kDialogVersionLimit - 1 and "…". The manifest may
// announce any length (a 2 MB pre-release part is a valid version), and the
// question must stay on the screen; the console line keeps the whole text.
inline constexpr std::size_t kDialogVersionLimit = 64;
std::string dialog_version_text(std::string_view version);

MessageDialogRequest update_dialog_request(std::string_view version);

// What the task reaches through the application; the shell provides the real
// ones, tests their own.
class UpdateServices {
  public:
    virtual ~UpdateServices() = default;
    virtual Result<updater::UpdateChecker, updater::UpdateError> get_update_checker() = 0;
    virtual Result<std::optional<updater::AvailableUpdate>, updater::UpdateError> check_for_update(
        const updater::UpdateChecker& checker) = 0;
    // Blocks until the user answers; true only for the OK button.
    virtual bool confirm_dialog_blocking(const MessageDialogRequest& request) = 0;
    // Returns only with a failure: the installer start ends the process, and
    // the installer starts the client again.
    virtual updater::UpdateError fetch_and_install_release(
        const updater::AvailableUpdate& update, const updater::ChunkCallback& on_chunk,
        const updater::DownloadFinishedCallback& on_finished) = 0;
    // One whole line each (the line feed is added); dropped without a stream.
    virtual void write_stdout_line(std::string_view line) = 0;
    virtual void write_stderr_line(std::string_view line) = 0;
};

// What follows the user's acceptance: download and install, one console line
// per chunk received. Returns only with a failure.
updater::UpdateError install_accepted_update(UpdateServices& services,
                                             const updater::AvailableUpdate& update);

// The inner body: success, or the first failure.
Result<void, updater::UpdateError> run_update_check(UpdateServices& services);

// The outer body: runs the check and reports its failure on standard error.
void update_task(UpdateServices& services);

// Started once by the set-up step through spawn_task, with a handle of its own.
void update_task(shell::AppHandle app);

}  // namespace ovra
