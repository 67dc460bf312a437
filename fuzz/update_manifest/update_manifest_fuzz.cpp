// Feeds arbitrary bytes to the update manifest reader, the RFC 3339 date-time
// check and the version parser. Whatever the readers accept must satisfy the
// properties below; a breach aborts so that libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "updater/update_manifest.hpp"
#include "updater/version.hpp"

namespace {

using ovra::updater::Version;

[[noreturn]] void breach(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// An independent reading of RFC 3339 section 5.6 `date-time` (with the "t",
// "z" and blank separator that its NOTE allows), written as a template match
// so that it shares no structure with the checker under test.
bool reference_date_time(std::string_view s) {
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (s.size() < kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char c = s[i];
        switch (kShape[i]) {
            case 'd':
                if (c < '0' || c > '9') return false;
                break;
            case 'T':
                if (c != 'T' && c != 't' && c != ' ') return false;
                break;
            default:
                if (c != kShape[i]) return false;
        }
    }
    auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (s[i] - '0');
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (month < 1 || month > 12) return false;
    int days = 31;
    if (month == 4 || month == 6 || month == 9 || month == 11) days = 30;
    if (month == 2) days = (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28;
    if (day < 1 || day > days) return false;
    if (number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 60) return false;

    std::string_view rest = s.substr(kShape.size());
    if (!rest.empty() && rest[0] == '.') {
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 1) return false;
        rest.remove_prefix(digits);
    }
    if (rest == "Z" || rest == "z") return true;
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return false;
    for (std::size_t i : {1u, 2u, 4u, 5u})
        if (rest[i] < '0' || rest[i] > '9') return false;
    const int offset_hour = (rest[1] - '0') * 10 + (rest[2] - '0');
    const int offset_minute = (rest[4] - '0') * 10 + (rest[5] - '0');
    return offset_hour <= 23 && offset_minute <= 59;
}

// A parsed version prints back as the very text it came from (the grammar has
// one spelling per version), and that text parses again to an equal version.
void check_version_text(const Version& version, std::string_view text) {
    const std::string printed = version.to_string();
    if (printed != text) breach("version does not print back as its text", text);
    auto again = ovra::updater::parse_version(printed);
    if (!again) breach("printed version does not parse", printed);
    if (ovra::updater::compare_versions(*again, version) != 0)
        breach("printed version compares unequal to itself", printed);
}

// Reflexive, antisymmetric, equal exactly when the texts are equal (build
// metadata breaks every tie), and transitive over the pieces given.
void check_order(const std::vector<Version>& versions) {
    using ovra::updater::compare_versions;
    for (const auto& a : versions) {
        if (compare_versions(a, a) != 0) breach("not reflexive", a.to_string());
        for (const auto& b : versions) {
            const int ab = sign(compare_versions(a, b)), ba = sign(compare_versions(b, a));
            if (ab != -ba) breach("not antisymmetric", a.to_string() + " / " + b.to_string());
            if ((ab == 0) != (a.to_string() == b.to_string()))
                breach("equal rank for different versions", a.to_string() + " / " + b.to_string());
            for (const auto& c : versions) {
                if (ab <= 0 && compare_versions(b, c) <= 0 && compare_versions(a, c) > 0)
                    breach("not transitive",
                           a.to_string() + " / " + b.to_string() + " / " + c.to_string());
            }
        }
    }
}

void check_manifest(const ovra::updater::ManifestJson& document,
                    const ovra::updater::UpdateManifest& manifest) {
    const std::string version = manifest.version.to_string();
    auto again = ovra::updater::parse_version(version);
    if (!again) breach("manifest version does not parse", version);
    if (manifest.pub_date && !ovra::updater::check_rfc3339_date_time(*manifest.pub_date))
        breach("accepted pub_date fails the check", *manifest.pub_date);
    if (!manifest.platforms && (!manifest.url || !manifest.signature))
        breach("manifest without platforms lacks url or signature", version);

    // The accepted document, printed and read again, gives the same manifest
    // (it carries no repeated field, or it would have been refused).
    const std::string printed =
        document.value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    auto redecoded = ovra::updater::decode_manifest_json(printed);
    if (!redecoded) breach("printed manifest is not JSON", printed);
    auto reread = ovra::updater::read_update_manifest(*redecoded);
    if (!reread) breach("printed manifest is refused", reread.error().message);
    if (reread->version.to_string() != version || reread->notes != manifest.notes ||
        reread->pub_date != manifest.pub_date || reread->signature != manifest.signature ||
        reread->platforms.has_value() != manifest.platforms.has_value() ||
        (manifest.platforms && reread->platforms->size() != manifest.platforms->size()))
        breach("printed manifest reads differently", printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto document = ovra::updater::decode_manifest_json(input)) {
        if (auto manifest = ovra::updater::read_update_manifest(*document))
            check_manifest(*document, *manifest);
    }

    if (static_cast<bool>(ovra::updater::check_rfc3339_date_time(input)) !=
        reference_date_time(input))
        breach("date-time check disagrees with the reference", input);

    // Up to three versions, one a line.
    std::vector<Version> versions;
    std::string_view rest = input;
    for (int i = 0; i < 3 && !rest.empty(); ++i) {
        const auto end = rest.find('\n');
        const std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (auto version = ovra::updater::parse_version(piece)) {
            check_version_text(*version, piece);
            versions.push_back(std::move(version).value());
        }
    }
    check_order(versions);
    return 0;
}
