// A version as Semantic Versioning 2.0.0 writes it (https://semver.org): the
// one form that the application description and the update facility share.
// Reading and ranking versions live in the update facility (updater/version).
#pragma once

#include <cstdint>
#include <string>

namespace ovra {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;     // dot-separated identifiers; empty: none
    std::string build_metadata;  // dot-separated identifiers; empty: none

    // https://semver.org/#spec-item-9 and #spec-item-10: "-" before the
    // pre-release part, "+" before the build metadata: "1.2.3-rc.1+build.5".
    std::string to_string() const {
        std::string out =
            std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
        if (!pre_release.empty()) out += "-" + pre_release;
        if (!build_metadata.empty()) out += "+" + build_metadata;
        return out;
    }
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

}  // namespace ovra
