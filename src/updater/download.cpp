#include "updater/download.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include "updater/release_buffer.hpp"

namespace ovra::updater {

std::string download_status_failure_text(long status) {
    const auto reason = net::reason_phrase(status);
    return "`Download request failed with status: " + std::to_string(status) + " " +
           (reason ? std::string(*reason) : std::string(kUnknownStatusText)) + "`";
}

net::HttpRequest release_request(const AvailableUpdate& update) {
    net::HttpRequest request;
    request.url = update.download_url.serialize();
    request.headers = update.headers;
    net::add_header_unless_present(request.headers, "Accept", "application/octet-stream");
    request.user_agent = kUpdaterUserAgent;
    request.verify_peer = !update.settings.dangerous_accept_invalid_certs;
    request.verify_host = !update.settings.dangerous_accept_invalid_hostnames;
    request.ca_file = update.ca_file;
    request.max_body_bytes = kMaxReleaseBytes;
    // Fewer reads where the transport allows larger pieces (plain HTTP).
    request.receive_buffer_bytes = 512 * 1024;
    return request;
}

Result<std::vector<std::uint8_t>, UpdateError> download_release(
    const AvailableUpdate& update, const ChunkCallback& on_chunk,
    const DownloadFinishedCallback& on_finished, const ReleaseBytesObserver& observe,
    std::uint64_t max_bytes) {
    net::HttpRequest request = release_request(update);
    request.max_body_bytes = max_bytes;

    std::optional<std::uint64_t> total;
    std::vector<std::uint8_t> release;
    // Received but not yet reported as a chunk.
    std::size_t gathered = 0;
    // Nothing may unwind through the HTTP client's C callbacks: an exception
    // (a callback's own, or no memory for the buffer) is kept and rethrown
    // once the transfer has returned.
    std::exception_ptr pending;

    const auto on_head = [&](const net::HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299) return false;
        if (const auto length = head.header("Content-Length"))
            total = parse_content_length(*length);
        if (total) {
            // Room for the announced size up front, so the buffer is not moved
            // again and again as it grows. The HTTP client has refused a size
            // over the bound already; a refusal here only means growing as we go.
            try {
                release.reserve(static_cast<std::size_t>(std::min(*total, max_bytes)));
                advise_release_buffer(release.data(), release.capacity());
            } catch (const std::bad_alloc&) {
            }
        }
        return true;
    };
    const auto report = [&] {
        if (on_chunk) on_chunk(gathered, total);
        gathered = 0;
    };
    const auto on_data = [&](const std::uint8_t* data, std::size_t length) {
        if (pending) return;
        try {
            release.insert(release.end(), data, data + length);
            if (observe) observe({data, length});
            gathered += length;
            if (gathered >= kChunkBytes) report();
        } catch (...) {
            pending = std::current_exception();
        }
    };

    auto head = net::http_get_streamed(request, on_head, on_data);
    if (pending) std::rethrow_exception(pending);
    if (!head) return fail(UpdateError{UpdateErrorKind::Network, head.error().message});
    if (head->status < 200 || head->status > 299) {
        return fail(
            UpdateError{UpdateErrorKind::Status, download_status_failure_text(head->status)});
    }
    if (gathered > 0) report();
    if (on_finished) on_finished();
    return release;
}

}  // namespace ovra::updater
