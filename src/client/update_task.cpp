#include "client/update_task.hpp"

#include <optional>

#include "common/standard_streams.hpp"
#include "common/utf8.hpp"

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

std::string dialog_version_text(std::string_view version) {
    std::size_t end = 0;
    std::size_t count = 0;
    std::size_t cut = 0;  // where the kept part ends, should the text be too long
    while (end < version.size()) {
        if (count == kDialogVersionLimit - 1) cut = end;
        char32_t code_point = 0;
        // An ill-formed sequence counts as one, as the dialog shows it as one.
        (void)utf8_decode_one(version, end, code_point);
        if (++count > kDialogVersionLimit) return std::string(version.substr(0, cut)) + "…";
    }
    return std::string(version);
}

MessageDialogRequest update_dialog_request(std::string_view version) {
    MessageDialogRequest request;
    request.title = kUpdateDialogTitle;
    request.message =
        "Nova versão " + dialog_version_text(version) + " disponível. Deseja atualizar agora?";
    request.kind = shell::DialogKind::Info;
    request.ok_label = kUpdateDialogOk;
    request.cancel_label = kUpdateDialogCancel;
    return request;
}

updater::UpdateError install_accepted_update(UpdateServices& services,
                                             const updater::AvailableUpdate& update) {
    // Download and install, one console line per chunk received.
    std::size_t downloaded_bytes = 0;
    // Holds SIGPIPE blocked from the first progress line to the last, so that a
    // line per chunk costs one write and no signal-mask calls. It is released
    // before the installer starts, which must not inherit the mask.
    std::optional<ConsoleLineBurst> progress_lines;
    updater::UpdateError failure = services.fetch_and_install_release(
        update,
        [&](std::size_t chunk_length, std::optional<std::uint64_t> total) {
            if (!progress_lines) progress_lines.emplace();
            downloaded_bytes += chunk_length;
            services.write_stdout_line(download_progress_line(downloaded_bytes, total));
        },
        [&] {
            services.write_stdout_line(kDownloadFinishedLine);
            progress_lines.reset();
        });
    progress_lines.reset();
    // The install step comes back only when it failed: a started installer
    // ends the process, and the installer starts the client again.
    return failure;
}

Result<void, updater::UpdateError> run_update_check(UpdateServices& services) {
    auto checked = services.get_update_checker().and_then(
        [&](const updater::UpdateChecker& checker) { return services.check_for_update(checker); });
    OVRA_RETURN_IF_ERROR(checked);
    if (!checked.value()) return Ok{};
    const updater::AvailableUpdate& update = *checked.value();
    services.write_stdout_line(update_available_line(update.version));
    // The worker thread waits for the answer here while the windows stay usable.
    const bool accepted = services.confirm_dialog_blocking(update_dialog_request(update.version));
    if (!accepted) {
        services.write_stdout_line(kUpdateRefusedLine);
        return Ok{};
    }
    return fail(install_accepted_update(services, update));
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

}  // namespace ovra
