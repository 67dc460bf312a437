// Times the updater's release download and its signature check against one
// address, as the install step runs them (the digest computed while the bytes
// arrive), and reports the peak resident memory over the idle process.
//
//   update_download_bench URL CA_FILE RELEASE.minisig KEY.pub [RUNS]
//
// The release is held in memory as the updater holds it; the figures are
// printed one run a line, then the medians.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "updater/checker.hpp"
#include "updater/download.hpp"
#include "updater/minisign.hpp"
#include "url/url.hpp"

namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s URL CA_FILE RELEASE.minisig KEY.pub [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 5 ? std::atoi(argv[5]) : 5;
    auto url = ovra::url::parse_url(argv[1]);
    if (!url) {
        std::fprintf(stderr, "not an address: %s\n", argv[1]);
        return 2;
    }
    ovra::updater::AvailableUpdate update;
    update.download_url = *url;
    update.ca_file = std::string(argv[2]);
    update.signature = bench::base64(bench::read_text(argv[3]));
    update.settings.pubkey = bench::base64(bench::read_text(argv[4]));

    const long idle_kib = peak_rss_kib();
    // As the install step runs them: the signature made ready first, its
    // digest computed as the bytes arrive, checked once the stream ends.
    std::vector<double> download_ms, verify_ms;
    std::size_t size = 0;
    for (int run = 0; run < runs; ++run) {
        std::size_t chunks = 0;
        const auto start = std::chrono::steady_clock::now();
        ovra::updater::ReleaseSignatureCheck check(update.signature, update.settings.pubkey);
        auto release = ovra::updater::download_release(
            update, [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, [] {},
            [&](std::span<const std::uint8_t> bytes) { check.update(bytes); });
        const auto downloaded = std::chrono::steady_clock::now();
        if (!release) {
            std::fprintf(stderr, "download failed: %s\n", release.error().to_string().c_str());
            return 1;
        }
        auto verified = check.finish(*release);
        const auto checked = std::chrono::steady_clock::now();
        if (!verified) {
            std::fprintf(stderr, "verification failed: %s\n", verified.error().to_string().c_str());
            return 1;
        }
        size = release->size();
        download_ms.push_back(
            std::chrono::duration<double, std::milli>(downloaded - start).count());
        verify_ms.push_back(
            std::chrono::duration<double, std::milli>(checked - downloaded).count());
        std::printf("run %d: %zu bytes in %zu chunks, download and hash %.1f ms, verify %.1f ms\n",
                    run + 1, size, chunks, download_ms.back(), verify_ms.back());
    }
    const long peak_kib = peak_rss_kib();

    // For scale: the same HTTP client into a buffer reserved up front, with
    // no hashing, and the whole-buffer check that a legacy signature needs.
    std::vector<double> reserved_ms, whole_ms;
    for (int run = 0; run < runs; ++run) {
        std::vector<std::uint8_t> buffer;
        const auto start = std::chrono::steady_clock::now();
        auto head = ovra::net::http_get_streamed(
            ovra::updater::release_request(update),
            [&](const ovra::net::HttpResponseHead& h) {
                if (auto length = h.header("Content-Length"))
                    buffer.reserve(ovra::updater::parse_content_length(*length).value_or(0));
                return true;
            },
            [&](const std::uint8_t* data, std::size_t length) {
                buffer.insert(buffer.end(), data, data + length);
            });
        const auto fetched = std::chrono::steady_clock::now();
        if (!head) {
            std::fprintf(stderr, "download failed: %s\n", head.error().message.c_str());
            return 1;
        }
        if (!ovra::updater::verify_release_signature(buffer, update.signature,
                                                     update.settings.pubkey)) {
            std::fprintf(stderr, "verification failed\n");
            return 1;
        }
        reserved_ms.push_back(std::chrono::duration<double, std::milli>(fetched - start).count());
        whole_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fetched)
                .count());
    }
    std::printf(
        "for scale: the HTTP client alone into a reserved buffer %.1f ms, then the "
        "whole-buffer check %.1f ms (medians)\n",
        median(reserved_ms), median(whole_ms));

    const double total = median(download_ms) + median(verify_ms);
    std::printf("median: download and hash %.1f ms (%.0f MB/s), verify %.1f ms, together %.1f ms\n",
                median(download_ms), size / 1e6 / (median(download_ms) / 1e3), median(verify_ms),
                total);
    std::printf(
        "peak RSS: idle %.1f MiB, after the runs %.1f MiB, over idle %.1f MiB "
        "(release %.1f MiB, %.2fx)\n",
        idle_kib / 1024.0, peak_kib / 1024.0, (peak_kib - idle_kib) / 1024.0, size / 1048576.0,
        (peak_kib - idle_kib) * 1024.0 / static_cast<double>(size));
    std::printf("updater_total_ms %.1f\n", total);
    return 0;
}
