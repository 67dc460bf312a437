/*
 * Keeps the first answer of std::filesystem::temp_directory_path, error included, under a mutex,
 * so later lookups get the folder as it was when kept; without a kept answer, each lookup asks
 * afresh.
 */
#include "common/temp_directory.hpp"

#include <mutex>
#include <optional>

namespace ovra {
namespace {

struct Kept {
    std::filesystem::path path;
    std::error_code error;
};

std::mutex kept_mutex;
std::optional<Kept> kept;

}  // namespace

void keep_system_temp_directory() {
    std::lock_guard lock(kept_mutex);
    if (kept) return;
    Kept now;
    now.path = std::filesystem::temp_directory_path(now.error);
    kept = std::move(now);
}

std::filesystem::path system_temp_directory(std::error_code& error) {
    {
        std::lock_guard lock(kept_mutex);
        if (kept) {
            error = kept->error;
            return kept->path;
        }
    }
    return std::filesystem::temp_directory_path(error);
}

}  // namespace ovra
