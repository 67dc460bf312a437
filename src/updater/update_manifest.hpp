// The update manifest: the JSON document that a release publisher serves at a
// manifest address, and its reader.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "updater/update_error.hpp"
#include "updater/version.hpp"
#include "url/url.hpp"

namespace ovra::updater {

struct PlatformRelease {
    url::Url url;
    std::string signature;  // base64 text of the release's minisign signature file
};

struct UpdateManifest {
    Version version;  // leading "v" characters already removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // as given; checked to be RFC 3339
    std::optional<std::map<std::string, PlatformRelease>> platforms;
    std::optional<url::Url> url;
    std::optional<std::string> signature;
};

inline constexpr const char* kUrlNotSetText = "the `url` field was not set on the updater response";
inline constexpr const char* kSignatureNotSetText =
    "the `signature` field was not set on the updater response";
inline constexpr const char* kInvalidPubDatePrefix = "invalid value for `pub_date`: ";

// A decoded response body, with what plain JSON values cannot show: the
// manifest fields that the text carried more than once.
struct ManifestJson {
    nlohmann::ordered_json value;
    // Dotted paths of repeated keys, e.g. "version" or "platforms.windows-x86_64.url".
    std::vector<std::string> repeated_keys;
};

// The manifest's own fields nest three deep; values under unknown keys may
// nest further, up to this many arrays and objects in all.
inline constexpr std::size_t kMaxManifestNesting = 64;

// Decodes `text` as JSON; the error is the JSON parser's message, or says that
// the text nests deeper than kMaxManifestNesting.
Result<ManifestJson, std::string> decode_manifest_json(std::string_view text);

// Reads a decoded document as an update manifest.
Result<UpdateManifest, UpdateError> read_update_manifest(const ManifestJson& document);

// https://www.rfc-editor.org/rfc/rfc3339#section-5.6 `date-time`; the error
// says what is wrong and where.
Result<void, std::string> check_rfc3339_date_time(std::string_view text);

}  // namespace ovra::updater
