#include "lib/update_task.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include <ctime>
#endif

namespace ovra {

std::string update_available_line(std::string_view version) {
    return "Atualização disponível: " + std::string(version);
}

// The total appears in the debug form of an optional number: Some(n) or None.
std::string download_progress_line(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    const std::string total_text = total ? "Some(" + std::to_string(*total) + ")" : "None";
    return "Baixando " + std::to_string(downloaded) + " de " + total_text + " bytes";
}

std::string update_failed_line(std::string_view error_text) {
    return "Erro ao verificar atualizações: " + std::string(error_text);
}

MessageDialogRequest update_dialog_request(std::string_view version) {
    MessageDialogRequest request;
    request.title = kUpdateDialogTitle;
    request.message = "Nova versão " + std::string(version) + " disponível. Deseja atualizar agora?";
    request.kind = shell::DialogKind::Info;
    request.ok_label = kUpdateDialogOk;
    request.cancel_label = kUpdateDialogCancel;
    return request;
}

Result<void, updater::UpdateError> run_update_check(UpdateServices& services) {
    // 1.
    auto checker = services.get_update_checker();
    if (!checker) return fail(std::move(checker).error());
    // 2.
    auto checked = services.check_for_update(checker.value());
    if (!checked) return fail(std::move(checked).error());
    if (!checked.value()) return Ok{};
    const updater::AvailableUpdate& update = *checked.value();
    // 3.
    services.write_stdout_line(update_available_line(update.version));
    // 4. and 5. The worker thread waits here while the windows stay usable.
    const bool accepted = services.confirm_dialog_blocking(update_dialog_request(update.version));
    // 6.
    if (!accepted) {
        services.write_stdout_line(kUpdateRefusedLine);
        return Ok{};
    }
    // 7.
    std::size_t downloaded_bytes = 0;
    auto installed = services.fetch_and_install_release(
        update,
        [&](std::size_t chunk_length, std::optional<std::uint64_t> total) {
            downloaded_bytes += chunk_length;
            services.write_stdout_line(download_progress_line(downloaded_bytes, total));
        },
        [&] { services.write_stdout_line(kDownloadFinishedLine); });
    if (!installed) return fail(std::move(installed).error());
    // 8. Reached only where the install step returns (never on Windows).
    services.write_stdout_line(kUpdateInstalledLine);
    services.restart_application();
    return Ok{};
}

void update_task(UpdateServices& services) {
    // Every failure ends in its one line, also one that arrives as an exception
    // (no memory for the release, say) rather than as an error value.
    try {
        auto result = run_update_check(services);
        if (!result) services.write_stderr_line(update_failed_line(result.error().to_string()));
    } catch (const std::exception& error) {
        services.write_stderr_line(update_failed_line(error.what()));
    } catch (...) {
        services.write_stderr_line(update_failed_line("unexpected failure"));
    }
    // No retry: the task runs once per process.
}

void write_console_line(int fd, std::string_view text) {
    std::string line(text);
    line += '\n';
#ifdef _WIN32
    // A windowed program usually has no console: the write then fails and is dropped.
    (void)_write(fd, line.data(), static_cast<unsigned>(line.size()));
#else
    // A reader that went away must not end the process with SIGPIPE: block the
    // signal on this thread for the write and take back any it raised.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    const bool masked = pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set) == 0;
    bool raised = false;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            raised = n < 0 && errno == EPIPE;
            break;  // no stream, or it broke: drop the rest silently
        }
    }
    if (masked) {
        if (raised) {
            const timespec zero{0, 0};
            sigset_t pending;
            // Where SIGPIPE was blocked already, what is pending belongs to the caller.
            if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) &&
                !sigismember(&old_set, SIGPIPE))
                (void)sigtimedwait(&pipe_set, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    }
#endif
}

}  // namespace ovra
