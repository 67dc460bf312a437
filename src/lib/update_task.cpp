#include "lib/update_task.hpp"

#include <cerrno>
#include <memory>

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include <ctime>
#endif

namespace ovra {
namespace {

#ifndef _WIN32
// Blocks SIGPIPE on this thread for its lifetime, so that a console write to
// a reader that went away fails with EPIPE instead of ending the process; a
// signal raised meanwhile is taken back before the old mask returns.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        masked_ = pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_set_) == 0;
    }
    ~SigpipeBlock() {
        if (!masked_) return;
        // Where SIGPIPE was blocked already, what is pending belongs to the caller.
        sigset_t pending;
        if (raised_ && !sigismember(&old_set_, SIGPIPE) && sigpending(&pending) == 0 &&
            sigismember(&pending, SIGPIPE)) {
            const timespec zero{0, 0};
            (void)sigtimedwait(&pipe_set_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_set_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    void note_raised() { raised_ = true; }

  private:
    sigset_t pipe_set_{}, old_set_{};
    bool masked_ = false;
    bool raised_ = false;
};

// The block that the download's progress lines share, while one is open on this thread.
thread_local SigpipeBlock* progress_block = nullptr;

// Writes the whole line unless the stream is gone; true when it broke because
// its reader went away (EPIPE).
bool write_line(int fd, const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && errno == EPIPE;  // no stream, or it broke: drop the rest silently
        }
    }
    return false;
}
#endif

// Holds SIGPIPE blocked from the first progress line to the last, so that a
// line per chunk costs one write and no signal-mask calls. It is released
// before the installer starts, which must not inherit the mask.
class ProgressLines {
  public:
    ~ProgressLines() { end(); }
    void begin() {
#ifndef _WIN32
        if (!block_) {
            block_ = std::make_unique<SigpipeBlock>();
            progress_block = block_.get();
        }
#endif
    }
    void end() {
#ifndef _WIN32
        if (block_) {
            progress_block = nullptr;
            block_.reset();
        }
#endif
    }

  private:
#ifndef _WIN32
    std::unique_ptr<SigpipeBlock> block_;
#endif
};

}  // namespace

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
    auto checker = services.get_update_checker();
    if (!checker) return fail(std::move(checker).error());
    auto checked = services.check_for_update(checker.value());
    if (!checked) return fail(std::move(checked).error());
    if (!checked.value()) return Ok{};
    const updater::AvailableUpdate& update = *checked.value();
    services.write_stdout_line(update_available_line(update.version));
    // The worker thread waits for the answer here while the windows stay usable.
    const bool accepted = services.confirm_dialog_blocking(update_dialog_request(update.version));
    if (!accepted) {
        services.write_stdout_line(kUpdateRefusedLine);
        return Ok{};
    }
    // Download and install, one console line per chunk received.
    std::size_t downloaded_bytes = 0;
    ProgressLines progress_lines;
    auto installed = services.fetch_and_install_release(
        update,
        [&](std::size_t chunk_length, std::optional<std::uint64_t> total) {
            progress_lines.begin();
            downloaded_bytes += chunk_length;
            services.write_stdout_line(download_progress_line(downloaded_bytes, total));
        },
        [&] {
            services.write_stdout_line(kDownloadFinishedLine);
            progress_lines.end();
        });
    progress_lines.end();
    if (!installed) return fail(std::move(installed).error());
    // Reached only where the install step returns (never on Windows).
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
    // A reader that went away must not end the process with SIGPIPE: the
    // signal is blocked for the write, by the progress lines' block when one
    // is open, else by one of its own.
    if (progress_block) {
        if (write_line(fd, line)) progress_block->note_raised();
    } else {
        SigpipeBlock block;
        if (write_line(fd, line)) block.note_raised();
    }
#endif
}

}  // namespace ovra
