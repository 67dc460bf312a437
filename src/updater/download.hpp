// Release download: one streamed GET into one growing buffer, with the
// progress callbacks of the install step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// The whole release is held in memory: a body beyond this bound (announced or
// received) fails the download instead of filling memory. Releases of this
// client are a few MiB.
inline constexpr std::uint64_t kMaxReleaseBytes = std::uint64_t{1} << 30;

// The HTTP client hands the body over in pieces of at most one TLS record
// (16 KiB); the progress callback gets them gathered into chunks of this size
// (the last one smaller), so a large release gives a few hundred lines, not
// thousands.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// "`Download request failed with status: 404 Not Found`" (the backticks belong to the text).
std::string download_status_failure_text(long status);

// The total length a Content-Length value gives (the HTTP client's reading).
using net::parse_content_length;

// The request that fetches the release: the update's headers plus
// "Accept: application/octet-stream" unless they carry an Accept already.
net::HttpRequest release_request(const AvailableUpdate& update);

// Sees every byte of the body once, in order, as it arrives.
using ReleaseBytesObserver = std::function<void(std::span<const std::uint8_t> bytes)>;

// Downloads the release. `on_chunk` is called once per chunk of the stream
// (see kChunkBytes) with its length and the total; `on_finished` once at the
// end of the stream. A status outside 200 to 299 fails without reading the
// body; a broken stream, a malformed Content-Length or a body over
// `max_bytes` fails with the HTTP client's message, and what was received
// is dropped.
Result<std::vector<std::uint8_t>, UpdateError> download_release(
    const AvailableUpdate& update, const ChunkCallback& on_chunk,
    const DownloadFinishedCallback& on_finished, const ReleaseBytesObserver& observe = {},
    std::uint64_t max_bytes = kMaxReleaseBytes);

}  // namespace ovra::updater
