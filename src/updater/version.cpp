/*
 * Turns Semantic Versioning text into a Version and ranks two Versions. parse_version cuts build
 * metadata at the first "+", then the pre-release at the first "-", checks the three core numbers
 * and each identifier, and stores the pre-release and build text as given. compare_versions
 * compares the numbers, then splits those stored strings on dots again for every comparison.
 * Nothing here keeps state between calls.
 */
#include "updater/version.hpp"

#include <vector>

#include "common/ascii.hpp"

namespace ovra::updater {
namespace {

bool is_identifier_char(char c) {
    return is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_ascii_digit(static_cast<unsigned char>(c))) return false;
    // An empty string is not all digits, so an empty core part or identifier is never read as
    // numeric.
    return !s.empty();
}

// Strict split that keeps empty parts: "a..b" gives "a", "", "b"; "a." ends with ""; "" gives one
// empty part. The callers reject those empty parts.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        parts.push_back(
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

VersionError error_at(std::string_view text, std::string_view what) {
    return VersionError{"invalid semantic version \"" + std::string(text) +
                        "\": " + std::string(what)};
}

// <numeric identifier> of a version core: digits, no leading zero, fits 64 bits.
bool parse_core_number(std::string_view part, std::uint64_t& out) {
    if (!all_digits(part)) return false;
    // "0" passes, but "01" fails.
    if (part.size() > 1 && part[0] == '0') return false;
    std::uint64_t value = 0;
    for (char c : part) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Refuses any step where value * 10 + digit would pass UINT64_MAX. With
        // 1844674407370955161 so far, digit 5 still fits, but digit 6 fails because (UINT64_MAX -
        // 6) / 10 is 1844674407370955160.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// Compares two all-digit strings by value, without overflow.
int compare_digit_strings(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
    while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
    // Stripping keeps one digit, so "000" becomes "0". After stripping, the longer string is the
    // larger number: "007" against "10" compares "7" with "10" and gives -1. At equal lengths,
    // byte order matches numeric order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_ascii(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_u64(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// https://semver.org/spec/v2.0.0.html#spec-item-11, steps 4.1 to 4.4.
int compare_pre_release(std::string_view a, std::string_view b) {
    // 3. A version without pre-release ranks above one with it.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    // For example, alpha.1 ranks below alpha.beta, because numeric ranks below alphanumeric. Also,
    // alpha ranks below alpha.1, because the shorter list wins only when it is a prefix.
    const auto xs = split_dots(a), ys = split_dots(b);
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        const bool x_num = all_digits(xs[i]), y_num = all_digits(ys[i]);
        int c;
        if (x_num && y_num)
            c = compare_digit_strings(xs[i], ys[i]);  // 4.1
        else if (x_num != y_num)
            c = x_num ? -1 : 1;  // 4.3
        else
            c = compare_ascii(xs[i], ys[i]);  // 4.2
        if (c != 0) return c;
    }
    return compare_u64(xs.size(), ys.size());  // 4.4
}

int compare_build(std::string_view a, std::string_view b) {
    // This is the reverse of the pre-release rule: no build metadata ranks lowest, so 1.2.0 <
    // 1.2.0+1.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    const auto xs = split_dots(a), ys = split_dots(b);
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        const bool x_num = all_digits(xs[i]), y_num = all_digits(ys[i]);
        int c;
        if (x_num && y_num) {
            // "01" and "1" have equal value, so the longer one, "01", ranks above. Distinct
            // identifiers therefore never compare equal.
            c = compare_digit_strings(xs[i], ys[i]);
            // Equal value: more leading zeros ranks above.
            if (c == 0) c = compare_u64(xs[i].size(), ys[i].size());
        } else if (x_num != y_num) {
            c = x_num ? -1 : 1;
        } else {
            c = compare_ascii(xs[i], ys[i]);
        }
        if (c != 0) return c;
    }
    return compare_u64(xs.size(), ys.size());
}

}  // namespace

Result<Version, VersionError> parse_version(std::string_view text) {
    if (text.empty()) return fail(error_at(text, "empty string"));
    // <valid semver> ::= <version core> ["-" <pre-release>] ["+" <build>]
    std::string_view rest = text;
    std::string_view build;
    // Build metadata is cut off first, so a hyphen inside it is not taken as a pre-release.
    // "1.0.0+a-b" has build "a-b" and no pre-release.
    const auto plus = rest.find('+');
    if (plus != std::string_view::npos) {
        build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        if (build.empty()) return fail(error_at(text, "empty build metadata"));
    }
    std::string_view pre;
    // Only the first hyphen starts the pre-release; later ones stay inside it. "1.0.0-x-y" has
    // pre-release "x-y".
    const auto hyphen = rest.find('-');
    if (hyphen != std::string_view::npos) {
        pre = rest.substr(hyphen + 1);
        rest = rest.substr(0, hyphen);
        if (pre.empty()) return fail(error_at(text, "empty pre-release"));
    }

    const auto core = split_dots(rest);
    if (core.size() != 3)
        return fail(error_at(text, "expected three dot-separated numbers (major.minor.patch)"));
    Version version;
    std::uint64_t* fields[3] = {&version.major, &version.minor, &version.patch};
    const char* names[3] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        if (!parse_core_number(core[static_cast<std::size_t>(i)], *fields[i]))
            return fail(error_at(text, std::string("the ") + names[i] +
                                           " number must be digits without a leading zero"));
    }

    // <pre-release identifier>: alphanumerics and hyphens; numeric ones without leading zero.
    for (auto id : pre.empty() ? std::vector<std::string_view>{} : split_dots(pre)) {
        if (id.empty()) return fail(error_at(text, "empty pre-release identifier"));
        for (char c : id)
            if (!is_identifier_char(c))
                return fail(error_at(text, "invalid character in pre-release identifier"));
        // Rejects "01", but accepts "0" and "0a".
        if (all_digits(id) && id.size() > 1 && id[0] == '0')
            return fail(error_at(text, "numeric pre-release identifier with a leading zero"));
    }
    // <build identifier>: alphanumerics and hyphens; leading zeros allowed.
    for (auto id : build.empty() ? std::vector<std::string_view>{} : split_dots(build)) {
        if (id.empty()) return fail(error_at(text, "empty build identifier"));
        for (char c : id)
            if (!is_identifier_char(c))
                return fail(error_at(text, "invalid character in build identifier"));
    }
    // Both strings were checked above, so compare_pre_release and compare_build can count on
    // non-empty dot-separated identifiers.
    version.pre_release = std::string(pre);
    version.build_metadata = std::string(build);
    return version;
}

int compare_versions(const Version& a, const Version& b) {
    // The first non-zero result decides. Build metadata is reached only when major, minor, patch
    // and pre-release all tie.
    if (int c = compare_u64(a.major, b.major)) return c;
    if (int c = compare_u64(a.minor, b.minor)) return c;
    if (int c = compare_u64(a.patch, b.patch)) return c;
    if (int c = compare_pre_release(a.pre_release, b.pre_release)) return c;
    return compare_build(a.build_metadata, b.build_metadata);
}

}  // namespace ovra::updater
