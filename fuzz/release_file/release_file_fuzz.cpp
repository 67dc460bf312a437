// Feeds arbitrary bytes to what the updater reads from a download before it
// unpacks anything: the Content-Length value, the release's first bytes and
// an archive entry's name. Each is held against an independent reference or
// the safety property it exists for; a breach aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/download.hpp"
#include "updater/installer.hpp"

namespace {

namespace fs = std::filesystem;
using ovra::updater::ReleaseKind;

[[noreturn]] void breach(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Visible ASCII or tab only, one optional "+", then decimal digits whose value
// fits 64 bits; the value is built in 128 bits so that overflow is plain to see.
std::optional<std::uint64_t> reference_content_length(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool visible = byte >= 0x20 && byte <= 0x7E;
        if (!visible && byte != '\t') return std::nullopt;
    }
    if (value.substr(0, 1) == "+") value = value.substr(1);
    if (value.empty()) return std::nullopt;
    unsigned __int128 total = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        total = total * 10 + static_cast<unsigned>(c - '0');
        if (total > UINT64_MAX) return std::nullopt;
    }
    return static_cast<std::uint64_t>(total);
}

std::optional<ReleaseKind> reference_kind(std::string_view bytes) {
    for (std::string_view zip :
         {std::string_view("PK\x03\x04", 4), std::string_view("PK\x05\x06", 4),
          std::string_view("PK\x07\x08", 4), std::string_view("PK00PK\x03\x04", 8)})
        if (bytes.substr(0, zip.size()) == zip) return ReleaseKind::Zip;
    if (bytes.substr(0, 2) == "MZ") return ReleaseKind::Nsis;
    if (bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return ReleaseKind::Msi;
    return std::nullopt;
}

// The name's parts between "/" and "\" separators, without empty and "." ones.
std::vector<std::string_view> name_parts(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            const auto part = name.substr(start, i - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = i + 1;
        }
    }
    return parts;
}

bool is_plain_name(std::string_view name) {
    if (name.empty() || name[0] == '/') return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '/';
        if (!plain) return false;
    }
    for (const auto part : name_parts(name))
        if (part == "..") return false;
    return true;
}

void check_entry_path(std::string_view name) {
    const auto path = ovra::updater::archive_entry_path(name);
    // Ordinary relative names are kept, part for part.
    if (is_plain_name(name) && !path) breach("plain entry name refused", name);
    if (!path) return;

    // What the system sees is the native text up to its first NUL byte.
    const std::string native = path->native();
    const std::string seen = native.substr(0, native.find('\0'));
    const fs::path system_path(seen);
    if (path->is_absolute() || path->has_root_name() || path->has_root_directory() ||
        system_path.has_root_directory())
        breach("entry path is not relative", name);
    if (!seen.empty() && (seen.front() == '/' || seen.front() == '\\'))
        breach("entry path starts with a separator", name);
    for (const auto& part : system_path) {
        const std::string text = part.native();
        if (text == ".." || text.find('\\') != std::string::npos ||
            text.find(':') != std::string::npos)
            breach("entry path can leave the directory", name);
    }
    // Joined onto a directory, it stays below it.
    const fs::path base("/unpack/here");
    const fs::path joined = (base / system_path).lexically_normal();
    const auto below = joined.lexically_relative(base);
    if (below.empty() && !system_path.empty()) breach("entry path leaves the base", name);
    if (!below.empty() && *below.begin() == "..") breach("entry path leaves the base", name);

    if (name.find('\0') == std::string_view::npos) {
        const auto parts = name_parts(name);
        const std::vector<std::string> expected(parts.begin(), parts.end());
        std::vector<std::string> got;
        for (const auto& part : *path) got.push_back(part.native());
        if (got != expected) breach("entry path does not keep the name's parts", name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (ovra::updater::parse_content_length(input) != reference_content_length(input))
        breach("Content-Length differs from the reference", input);
    if (ovra::updater::classify_release(std::span<const std::uint8_t>(data, size)) !=
        reference_kind(input))
        breach("release kind differs from the reference", input);
    check_entry_path(input);
    return 0;
}
