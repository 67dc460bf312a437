/*
 * Decodes, scrubs, validates and encodes UTF-8. utf8_decode_one is the one decoder: utf8_decode,
 * utf8_scrub and is_valid_utf8 step through the bytes with it, and take its false as one U+FFFD
 * or, when validating, as the answer. Encoding goes the other way, one scalar value at a time,
 * through append_utf8.
 */
#include "common/utf8.hpp"

namespace ovra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder
// On error `i` moves past the maximal subpart that could have started a valid sequence,
// which yields the Standard's U+FFFD count.
bool utf8_decode_one(std::string_view in, std::size_t& i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    std::size_t needed = 0;
    char32_t cp = 0;
    // These bounds hold for the first continuation byte only; the special lead bytes narrow them
    // so that overlong forms, surrogates and values above U+10FFFF fail there.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
        needed = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b0 & 0x07;
    } else {
        // C0, C1, F5 to FF and stray continuation bytes start no sequence, so one byte gives one
        // replacement.
        ++i;
        return false;
    }
    ++i;
    for (std::size_t seen = 0; seen < needed; ++seen) {
        // A byte out of range is left unconsumed and starts the next sequence: E2 41 gives U+FFFD,
        // then 'A'.
        if (i >= in.size() || byte(i) < lower || byte(i) > upper) return false;
        // For E2 82 AC, cp starts at 0x02, becomes (0x02<<6)|0x02 = 0x82, then (0x82<<6)|0x2C =
        // 0x20AC.
        cp = (cp << 6) | (byte(i) & 0x3F);
        lower = 0x80;
        upper = 0xBF;
        ++i;
    }
    out = cp;
    return true;
}

std::u32string utf8_decode(std::string_view bytes) {
    std::u32string out;
    // Each byte yields at most one code point, so this is enough.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++i;
            continue;
        }
        char32_t cp = 0;
        out.push_back(utf8_decode_one(bytes, i, cp) ? cp : kReplacement);
    }
    return out;
}

std::string utf8_scrub(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        char32_t cp = 0;
        if (utf8_decode_one(bytes, i, cp)) {
            // A valid sequence is copied as its original bytes, not encoded again.
            out.append(bytes.substr(start, i - start));
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII, most of what is checked, without a call.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (!utf8_decode_one(bytes, i, cp)) return false;
    }
    return true;
}

// U+20AC takes the three-byte branch: 0xE0|(0x20AC>>12) = E2, 0x80|0x02 = 82, 0x80|0x2C = AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_encode(std::u32string_view code_points) {
    std::string out;
    // Reserves one byte per code point, the least that each one needs.
    out.reserve(code_points.size());
    for (char32_t cp : code_points) append_utf8(out, cp);
    return out;
}

}  // namespace ovra
