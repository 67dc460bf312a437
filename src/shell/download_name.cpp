#include "shell/download_name.hpp"

#include <array>
#include <random>

#include "common/ascii.hpp"
#include "common/utf8.hpp"

namespace ovra::shell {
namespace {

// Characters that never belong in a name: the C0 and C1 controls, and the
// invisible formatting and direction marks that can make "gpj.exe" read as
// "exe.jpg".
bool is_dropped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           c == 0xFFFD;
}

bool is_forbidden_on_windows(char32_t c) {
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*':
            return true;
        default:
            return false;
    }
}

bool is_trimmed(char32_t c) {
    return c == '.' || c == ' ';
}

// Windows opens a device for these names whatever extension follows.
bool is_windows_device_name(std::string_view name) {
    const std::string_view stem = name.substr(0, name.find('.'));
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kPlain) {
        if (equal_ignoring_ascii_case(stem, device)) return true;
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        return equal_ignoring_ascii_case(stem.substr(0, 3), "COM") ||
               equal_ignoring_ascii_case(stem.substr(0, 3), "LPT");
    }
    return false;
}

std::u32string trim(std::u32string text) {
    std::size_t begin = 0;
    while (begin < text.size() && is_trimmed(text[begin])) ++begin;
    std::size_t end = text.size();
    while (end > begin && is_trimmed(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::size_t utf8_length(std::u32string_view text) {
    return utf8_encode(text).size();
}

// Cuts code points off the end until the text fits in `bytes`.
std::u32string cut_to(std::u32string text, std::size_t bytes) {
    while (!text.empty() && utf8_length(text) > bytes) text.pop_back();
    return text;
}

// Where the extension starts (its dot), or npos. A dot that starts the name
// begins no extension.
std::size_t extension_start(std::u32string_view name) {
    const std::size_t dot = name.rfind(U'.');
    return dot == 0 ? std::u32string_view::npos : dot;
}

}  // namespace

std::string sanitize_file_name(std::string_view suggested, std::string_view fallback) {
    std::u32string decoded = utf8_decode(suggested);
    if (const std::size_t slash = decoded.find_last_of(U"/\\"); slash != std::u32string::npos) {
        decoded.erase(0, slash + 1);
    }
    std::u32string name;
    for (char32_t c : decoded) {
        if (is_dropped(c)) continue;
        name.push_back(is_forbidden_on_windows(c) ? U'_' : c);
    }
    name = trim(std::move(name));
    if (utf8_length(name) > kMaxFileNameBytes) {
        // An extension of a sane length survives the cut: it says what the file is.
        constexpr std::size_t kMaxKeptExtension = 16;
        const std::size_t dot = extension_start(name);
        std::u32string extension;
        if (dot != std::u32string::npos && utf8_length(name.substr(dot)) <= kMaxKeptExtension) {
            extension = name.substr(dot);
            name.erase(dot);
        }
        name = trim(cut_to(std::move(name), kMaxFileNameBytes - utf8_length(extension)));
        name += extension;
        name = trim(std::move(name));
    }
    std::string out = utf8_encode(name);
    if (out.empty()) return std::string(fallback);
    if (is_windows_device_name(out)) out.insert(0, "_");
    return out;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const std::u32string decoded = utf8_decode(name);
    const std::size_t dot = extension_start(decoded);
    const std::string stem = utf8_encode(decoded.substr(0, dot));
    const std::string extension =
        dot == std::u32string::npos ? std::string() : utf8_encode(decoded.substr(dot));
    return stem + " (" + std::to_string(n) + ")" + extension;
}

std::string partial_download_name() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::string name = ".download-";
    for (int i = 0; i < 12; ++i) name += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return name;
}

}  // namespace ovra::shell
