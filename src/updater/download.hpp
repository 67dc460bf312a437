// Release download: one streamed GET into one growing buffer, with the
// progress callbacks of the install step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "net/http_client.hpp"
#include "updater/checker.hpp"
#include "updater/install.hpp"
#include "updater/update_error.hpp"

namespace ovra::updater {

inline constexpr const char* kUnknownStatusText = "<unknown status code>";

// "`Download request failed with status: 404 Not Found`" (the backticks belong to the text).
std::string download_status_failure_text(long status);

// The total length a Content-Length value gives: every byte visible ASCII
// (0x20 to 0x7E) or a tab, and the whole value a decimal number that fits in
// 64 bits, after at most one leading "+". Anything else: no total.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The request that fetches the release: the update's headers plus
// "Accept: application/octet-stream" unless they carry an Accept already.
net::HttpRequest release_request(const AvailableUpdate& update);

// Downloads the release. For each chunk `on_chunk` is called before the chunk
// is appended; `on_finished` once at the end of the stream. A status outside
// 200 to 299 fails without reading the body; a broken stream fails with the
// HTTP client's message and what was received is dropped.
Result<std::vector<std::uint8_t>, UpdateError> download_release(
    const AvailableUpdate& update, const ChunkCallback& on_chunk,
    const DownloadFinishedCallback& on_finished);

}  // namespace ovra::updater
