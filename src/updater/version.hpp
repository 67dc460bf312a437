// Semantic Versioning 2.0.0 (https://semver.org/spec/v2.0.0.html): parsing,
// printing and the order the update check uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/semantic_version.hpp"

namespace ovra::updater {

struct VersionError {
    std::string message;
};

using Version = ovra::SemanticVersion;

// The grammar of
// https://semver.org/spec/v2.0.0.html#backusnaur-form-grammar-for-valid-semver-versions (no leading
// "v", no blanks).
Result<Version, VersionError> parse_version(std::string_view text);

// Negative, zero or positive as `a` ranks below, equal to or above `b`.
//
// Major, minor, patch and pre-release follow
// https://semver.org/spec/v2.0.0.html#spec-item-11. NOTE: the standard gives
// build metadata no precedence; here it breaks the remaining tie, so that a
// rebuilt release (1.2.0+2 over 1.2.0+1) is still offered: no metadata ranks
// lowest; identifiers one by one, all-digit ones by value (then the one with
// more leading zeros above) and below the others, the others in ASCII order;
// a longer list above its prefix.
int compare_versions(const Version& a, const Version& b);

// Equality is SemanticVersion's own, part by part, which is what this order calls equal; a
// second operator== here would make `a == b` ambiguous.
inline bool operator<(const Version& a, const Version& b) {
    return compare_versions(a, b) < 0;
}
inline bool operator>(const Version& a, const Version& b) {
    return compare_versions(a, b) > 0;
}

}  // namespace ovra::updater
