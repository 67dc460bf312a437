/*
 * Looks up a compiled-in page file by path, returning a copy of its bytes, or nothing when absent.
 */
#include "shell/app_description.hpp"

namespace ovra::shell {

std::optional<std::vector<std::uint8_t>> AssetTable::get(const std::string& path) const {
    const auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

}  // namespace ovra::shell
