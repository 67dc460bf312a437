// The install step after an accepted update: download, signature check and
// installer start, as one operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/result.hpp"
#include "updater/checker.hpp"
#include "updater/update_error.hpp"

namespace ovra::updater {

// Called once per received chunk, in order: the chunk's length and the
// release's total length when the response declared a usable one.
using ChunkCallback =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;
// Called once, after the last chunk and before the signature check.
using DownloadFinishedCallback = std::function<void()>;

// Downloads the release named by `update`, verifies its signature against the
// settings' public key and starts the installer. A start ends the process on
// every system (the installer replaces the client and starts it again), so
// the call returns only with a failure.
[[nodiscard]] UpdateError fetch_and_install_release(const AvailableUpdate& update,
                                                    const ChunkCallback& on_chunk,
                                                    const DownloadFinishedCallback& on_finished);

}  // namespace ovra::updater
