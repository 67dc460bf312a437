/*
 * Drives update_task through ScriptedServices, a fake UpdateServices that answers each call from
 * fields the test sets. It records every call and every console line, in order, in one transcript,
 * and most tests compare that transcript and the captured dialog against the expected sequence.
 * The cases cover no update, a refusal, accepted downloads with and without a declared length,
 * checker and check failures, an exception during the download, and how a long version is cut in
 * the dialog. The last test runs the real write_console_line on a file, a closed descriptor and a
 * pipe with no reader, checking the thread's signal mask and pending SIGPIPE.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "client/update_task.hpp"
#include "common/standard_streams.hpp"

namespace ovra {
namespace {

using updater::AvailableUpdate;
using updater::UpdateChecker;
using updater::UpdateError;
using updater::UpdateErrorKind;

// A scripted application: every service answers as the row says and every
// call is written down, so a run can be compared as one transcript.
class ScriptedServices final : public UpdateServices {
  public:
    // When set, get_update_checker returns it as a failure.
    std::optional<UpdateError> checker_error;
    // By default the check succeeds and finds no update; the first test relies on this.
    Result<std::optional<AvailableUpdate>, UpdateError> check = std::optional<AvailableUpdate>{};
    // The answer to the confirmation dialog; false means the user refused.
    bool accept = false;
    // The download: chunk lengths with the total, then the outcome.
    std::vector<std::size_t> chunks;
    // Passed unchanged with every chunk; nullopt stands for a download with no usable length.
    std::optional<std::uint64_t> total;
    // When false, on_finished is never called, as for a release that answered with an error
    // status.
    bool finish_download = true;
    // Returned even after a complete download, so an accepted update always ends in some error
    // line here.
    UpdateError install_error{UpdateErrorKind::Install, "not installed"};
    bool download_throws = false;  // e.g. no memory for the release

    std::vector<std::string> transcript;  // "out: ...", "err: ...", and the calls
    std::optional<MessageDialogRequest> dialog;

    Result<UpdateChecker, UpdateError> get_update_checker() override {
        transcript.push_back("get_update_checker");
        if (checker_error) return fail(*checker_error);
        return UpdateChecker{};
    }
    Result<std::optional<AvailableUpdate>, UpdateError> check_for_update(
        const UpdateChecker&) override {
        transcript.push_back("check_for_update");
        return check;
    }
    bool confirm_dialog_blocking(const MessageDialogRequest& request) override {
        transcript.push_back("dialog");
        dialog = request;
        return accept;
    }
    UpdateError fetch_and_install_release(
        const AvailableUpdate& update, const updater::ChunkCallback& on_chunk,
        const updater::DownloadFinishedCallback& on_finished) override {
        transcript.push_back("install " + update.version);
        // Each chunk's own length goes to the callback. The running totals in the transcripts come
        // from update_task: chunks of 16384, 16384 and 100 print 16384, 32768 and 32868.
        for (auto length : chunks) on_chunk(length, total);
        // Thrown after the chunks and before on_finished, so no "finished" line is written.
        if (download_throws) throw std::bad_alloc();
        if (finish_download) on_finished();
        return install_error;
    }
    void write_stdout_line(std::string_view line) override {
        transcript.push_back("out: " + std::string(line));
    }
    void write_stderr_line(std::string_view line) override {
        transcript.push_back("err: " + std::string(line));
    }
};

// Only the version is filled; every other field keeps its default.
AvailableUpdate update_to(const char* version) {
    AvailableUpdate update;
    update.version = version;
    return update;
}

using Transcript = std::vector<std::string>;

TEST(UpdateTask, NoNewerReleaseWritesNothingAndAsksNothing) {
    ScriptedServices s;
    // With default services the check finds nothing, so only the two checker calls appear and
    // nothing is written or asked.
    update_task(s);
    EXPECT_EQ(s.transcript, (Transcript{"get_update_checker", "check_for_update"}));
}

TEST(UpdateTask, ARefusalIsReportedAndNothingIsDownloaded) {
    ScriptedServices s;
    s.check = std::optional<AvailableUpdate>{update_to("0.2.0")};
    update_task(s);
    // The available line comes before the dialog and the refusal line after it. No install entry
    // appears, so nothing was downloaded.
    EXPECT_EQ(s.transcript, (Transcript{"get_update_checker", "check_for_update",
                                        "out: Atualização disponível: 0.2.0", "dialog",
                                        "out: Usuário recusou a atualização"}));
    ASSERT_TRUE(s.dialog);
    EXPECT_EQ(s.dialog->title, "Atualização disponível");
    EXPECT_EQ(s.dialog->message, "Nova versão 0.2.0 disponível. Deseja atualizar agora?");
    EXPECT_EQ(s.dialog->ok_label, "Atualizar");
    EXPECT_EQ(s.dialog->cancel_label, "Depois");
    // Every dialog field is pinned, including the labels and the kind.
    EXPECT_EQ(s.dialog->kind, shell::DialogKind::Info);
}

TEST(UpdateTask, AnAcceptedUpdateReportsEachChunkThenItsOutcome) {
    struct Row {
        const char* why;
        std::vector<std::size_t> chunks;
        std::optional<std::uint64_t> total;
        bool finish;
        UpdateError error;
        Transcript tail;  // after the dialog
    };
    // The expected lines show how the total is printed: a declared length as Some(n), and no
    // length as None.
    const Row rows[] = {
        {"declared length; the install step is not there yet",
         {16384, 16384, 100},
         52428800,
         true,
         UpdateError{UpdateErrorKind::Install, "the install step is not there yet"},
         {"install 1.4.0", "out: Baixando 16384 de Some(52428800) bytes",
          "out: Baixando 32768 de Some(52428800) bytes",
          "out: Baixando 32868 de Some(52428800) bytes",
          "out: Download concluído, preparando instalação...",
          "err: Erro ao verificar atualizações: the install step is not there yet"}},
        {"no usable length",
         {10, 5},
         std::nullopt,
         true,
         UpdateError{UpdateErrorKind::Signature, "The signature verification failed"},
         {"install 1.4.0", "out: Baixando 10 de None bytes", "out: Baixando 15 de None bytes",
          "out: Download concluído, preparando instalação...",
          "err: Erro ao verificar atualizações: The signature verification failed"}},
        {"the release answers 404: no chunk, no finished line",
         {},
         std::nullopt,
         false,
         UpdateError{UpdateErrorKind::Status,
                     "`Download request failed with status: 404 Not Found`"},
         {"install 1.4.0",
          "err: Erro ao verificar atualizações: `Download request failed with status: 404 Not "
          "Found`"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Fresh services for each row, so no transcript carries over between rows.
        ScriptedServices s;
        s.check = std::optional<AvailableUpdate>{update_to("1.4.0")};
        s.accept = true;
        s.chunks = row.chunks;
        s.total = row.total;
        s.finish_download = row.finish;
        s.install_error = row.error;
        update_task(s);
        Transcript expected = {"get_update_checker", "check_for_update",
                               "out: Atualização disponível: 1.4.0", "dialog"};
        expected.insert(expected.end(), row.tail.begin(), row.tail.end());
        EXPECT_EQ(s.transcript, expected);
    }
}

// The manifest may announce a version of any length; the dialog shows at most
// 64 code points of it, cut between code points, and the console line all.
TEST(UpdateTask, TheDialogCutsALongVersionAndTheConsoleLineKeepsItWhole) {
    // "1.0.0-" is 6 code points; with 58 more the version is exactly 64, the bound. One more gives
    // 65, shown as the first 63 plus "…", 64 in all.
    const std::string at_limit = "1.0.0-" + std::string(58, 'a');
    // U+00E9 takes two bytes in UTF-8. Seventy of them exceed the bound, so the dialog shows 63
    // whole ones and the ellipsis, never half a code point.
    const std::string e_acute = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 70; ++i) accents += e_acute;
    std::string accents_cut;
    for (int i = 0; i < 63; ++i) accents_cut += e_acute;
    const struct {
        const char* why;
        std::string version;
        std::string shown;
    } rows[] = {
        {"short", "0.2.0", "0.2.0"},
        {"exactly at the bound", at_limit, at_limit},
        {"one past the bound", at_limit + "b", at_limit.substr(0, 63) + "…"},
        {"two-byte code points are never split", accents, accents_cut + "…"},
        {"two megabytes", "1.0.0-" + std::string(2'000'000, 'x'),
         "1.0.0-" + std::string(57, 'x') + "…"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ScriptedServices s;
        s.check = std::optional<AvailableUpdate>{update_to(row.version.c_str())};
        update_task(s);
        ASSERT_TRUE(s.dialog);
        EXPECT_EQ(s.dialog->message,
                  "Nova versão " + row.shown + " disponível. Deseja atualizar agora?");
        ASSERT_GE(s.transcript.size(), 3u);
        // Index 2 is the first line after the two checker calls, and it keeps the full version.
        EXPECT_EQ(s.transcript[2], "out: Atualização disponível: " + row.version);
    }
}

TEST(UpdateTask, ACheckerOrCheckFailureIsOneLineOnStandardError) {
    ScriptedServices no_checker;
    no_checker.checker_error =
        UpdateError{UpdateErrorKind::Settings, "Updater does not have any endpoints set."};
    // A checker failure ends the task before check_for_update is called.
    update_task(no_checker);
    EXPECT_EQ(
        no_checker.transcript,
        (Transcript{
            "get_update_checker",
            "err: Erro ao verificar atualizações: Updater does not have any endpoints set."}));

    ScriptedServices bad_check;
    bad_check.check = fail(UpdateError{UpdateErrorKind::Status,
                                       "Could not fetch a valid release JSON from the remote"});
    // A failed check ends right after check_for_update, with the same prefix as every other error.
    update_task(bad_check);
    EXPECT_EQ(bad_check.transcript, (Transcript{"get_update_checker", "check_for_update",
                                                "err: Erro ao verificar atualizações: Could not "
                                                "fetch a valid release JSON from the remote"}));
}

TEST(UpdateTask, AFailureThatArrivesAsAnExceptionStillGetsItsLine) {
    ScriptedServices services;
    services.check = std::optional<AvailableUpdate>{update_to("0.2.0")};
    services.accept = true;
    services.chunks = {10};
    services.download_throws = true;
    // The exception must not escape update_task; if it did, this test would end here.
    update_task(services);
    ASSERT_FALSE(services.transcript.empty());
    // rfind with position 0 is a starts-with test: the last line must be the error line.
    EXPECT_EQ(services.transcript.back().rfind("err: Erro ao verificar atualizações: ", 0), 0u)
        << services.transcript.back();
    // Exactly one error line, even though the failure came as an exception.
    EXPECT_EQ(std::count_if(services.transcript.begin(), services.transcript.end(),
                            [](const std::string& l) { return l.rfind("err: ", 0) == 0; }),
              1);
}

// The real console writer, on real descriptors.
TEST(ConsoleLine, WritesTheWholeLineAtOnceAndDropsItWithoutAStream) {
    char path[] = "/tmp/ovra-console-XXXXXX";
    // mkstemp creates and opens a fresh file, replacing the XXXXXX in path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    write_console_line(fd, "Atualização disponível: 0.2.0");
    write_console_line(fd, "Usuário recusou a atualização");
    // Nothing is buffered: the file holds both lines before the descriptor closes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // Each call adds one "\n", and the text reaches the file before any close.
    EXPECT_EQ(content.str(), "Atualização disponível: 0.2.0\nUsuário recusou a atualização\n");
    close(fd);
    unlink(path);

    // A closed descriptor: silently nothing.
    write_console_line(fd, "Erro ao verificar atualizações: x");

    // A pipe whose reader is gone: no SIGPIPE ends the process, and none is left behind, pending
    // or blocked, for the thread, alone or inside a burst. Where the caller blocks SIGPIPE
    // itself, the signal the write raised is the caller's and stays pending.
    int pipe_fds[2];
    // With the reader end closed, any write to pipe_fds[1] fails and raises SIGPIPE.
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);
    const auto sigpipe_in = [](const sigset_t& set) { return sigismember(&set, SIGPIPE) == 1; };
    const auto mask_now = [] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        return mask;
    };
    const auto pending_now = [] {
        sigset_t pending;
        sigpending(&pending);
        return pending;
    };
    // A precondition: the thread does not block SIGPIPE at the start, so the later checks measure
    // write_console_line alone.
    ASSERT_FALSE(sigpipe_in(mask_now()));
    write_console_line(pipe_fds[1], "Baixando 1 de None bytes");
    EXPECT_FALSE(sigpipe_in(mask_now()));
    // When the caller does not block SIGPIPE, write_console_line leaves the mask as it found it
    // and no SIGPIPE pending.
    EXPECT_FALSE(sigpipe_in(pending_now()));
    {
        // The same must hold across a burst of several writes and after the burst's scope ends.
        ConsoleLineBurst burst;
        write_console_line(pipe_fds[1], "Baixando 2 de None bytes");
        write_console_line(pipe_fds[1], "Baixando 3 de None bytes");
    }
    EXPECT_FALSE(sigpipe_in(mask_now()));
    EXPECT_FALSE(sigpipe_in(pending_now()));

    sigset_t pipe_only, before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // Here the caller blocks SIGPIPE itself; before keeps the old mask so it can be restored.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_only, &before), 0);
    write_console_line(pipe_fds[1], "Baixando 4 de None bytes");
    EXPECT_TRUE(sigpipe_in(mask_now()));
    // The caller's own blocking stays in place, and the SIGPIPE the write raised stays pending for
    // the caller.
    EXPECT_TRUE(sigpipe_in(pending_now()));
    const timespec zero{0, 0};
    // A zero timeout takes the pending SIGPIPE without waiting, so it cannot reach later tests
    // once the old mask is restored.
    EXPECT_EQ(sigtimedwait(&pipe_only, nullptr, &zero), SIGPIPE);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(pipe_fds[1]);
}

}  // namespace
}  // namespace ovra
