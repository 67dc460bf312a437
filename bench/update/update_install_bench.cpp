// One accepted update, from the moment the dialog's answer reaches the update
// task to the installer start, through the client's own code after the
// acceptance: the progress lines on standard output, the download, the
// signature check, the installer written and started. The start ends the
// process, as it ends the client, so the caller times the run up to this
// process's exit; the line on standard error gives the acceptance's moment.
//
//   update_install_bench URL CA_FILE RELEASE.minisig KEY.pub
//
// Standard error: "accepted REALTIME_NS IDLE_RSS_KIB", then nothing unless
// the update failed ("failed: TEXT", exit code 1).
#include <time.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.hpp"
#include "common/standard_streams.hpp"
#include "lib/update_task.hpp"
#include "updater/checker.hpp"
#include "url/url.hpp"

namespace {

// The resident size now, from /proc (the process's idle figure).
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// The task's services past the dialog: the console as the shell writes it.
class BenchServices final : public ovra::UpdateServices {
  public:
    ovra::Result<ovra::updater::UpdateChecker, ovra::updater::UpdateError> get_update_checker()
        override {
        return ovra::fail(ovra::updater::UpdateError{ovra::updater::UpdateErrorKind::Network, ""});
    }
    ovra::Result<std::optional<ovra::updater::AvailableUpdate>, ovra::updater::UpdateError>
    check_for_update(const ovra::updater::UpdateChecker&) override {
        return std::optional<ovra::updater::AvailableUpdate>{};
    }
    bool confirm_dialog_blocking(const ovra::MessageDialogRequest&) override { return true; }
    ovra::updater::UpdateError fetch_and_install_release(
        const ovra::updater::AvailableUpdate& update, const ovra::updater::ChunkCallback& on_chunk,
        const ovra::updater::DownloadFinishedCallback& on_finished) override {
        return ovra::updater::fetch_and_install_release(update, on_chunk, on_finished);
    }
    void write_stdout_line(std::string_view line) override { ovra::write_console_line(1, line); }
    void write_stderr_line(std::string_view line) override { ovra::write_console_line(2, line); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s URL CA_FILE RELEASE.minisig KEY.pub\n", argv[0]);
        return 2;
    }
    auto url = ovra::url::parse_url(argv[1]);
    if (!url) {
        std::fprintf(stderr, "not an address: %s\n", argv[1]);
        return 2;
    }
    ovra::updater::AvailableUpdate update;
    update.version = "9.9.9";
    update.current_version = "0.1.0";
    update.product_name = "Ovra";
    update.download_url = *url;
    update.ca_file = std::string(argv[2]);
    update.signature = bench::base64(bench::read_text(argv[3]));
    update.settings.pubkey = bench::base64(bench::read_text(argv[4]));
    update.args = {argv[0]};

    BenchServices services;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "accepted %lld %ld\n",
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, resident_kib());
    std::fflush(stderr);
    const auto failure = ovra::install_accepted_update(services, update);
    std::fprintf(stderr, "failed: %s\n", failure.to_string().c_str());
    return 1;
}
