#include "shell/app_description.hpp"

namespace ovra::shell {

// https://semver.org/#spec-item-9 and #spec-item-10: "-" before the
// pre-release part, "+" before the build metadata.
std::string SemanticVersion::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build_metadata.empty()) out += "+" + build_metadata;
    return out;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(const std::string& path) const {
    const auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

}  // namespace ovra::shell
