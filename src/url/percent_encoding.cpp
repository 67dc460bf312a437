#include "url/percent_encoding.hpp"

#include <array>

#include "url/utf8.hpp"

namespace ovra::url {

namespace {

// One bit per ASCII code point; code points above U+007E are in every set.
using AsciiSet = std::array<bool, 128>;

constexpr AsciiSet with(AsciiSet set, std::string_view extra) {
    for (char c : extra) set[static_cast<unsigned char>(c)] = true;
    return set;
}

constexpr AsciiSet make_c0_control() {
    AsciiSet set{};
    for (int c = 0; c <= 0x1F; ++c) set[c] = true;
    set[0x7F] = true;
    return set;
}

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
// "The C0 controls and all code points greater than U+007E (~)": U+007F included.
constexpr AsciiSet kC0Control = make_c0_control();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
constexpr AsciiSet kFragment = with(kC0Control, " \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
constexpr AsciiSet kQuery = with(kC0Control, " \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
constexpr AsciiSet kSpecialQuery = with(kQuery, "'");
// https://url.spec.whatwg.org/#path-percent-encode-set
constexpr AsciiSet kPath = with(kQuery, "?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
constexpr AsciiSet kUserinfo = with(kPath, "/:;=@[\\]|");
// https://url.spec.whatwg.org/#component-percent-encode-set
constexpr AsciiSet kComponent = with(kUserinfo, "$%&+,");
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
constexpr AsciiSet kFormUrlencoded = with(kComponent, "!'()~");

const AsciiSet& table(EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return kC0Control;
        case EncodeSet::Fragment:
            return kFragment;
        case EncodeSet::Query:
            return kQuery;
        case EncodeSet::SpecialQuery:
            return kSpecialQuery;
        case EncodeSet::Path:
            return kPath;
        case EncodeSet::Userinfo:
            return kUserinfo;
        case EncodeSet::Component:
            return kComponent;
        case EncodeSet::FormUrlencoded:
            return kFormUrlencoded;
    }
    return kC0Control;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

// https://url.spec.whatwg.org/#percent-encode
void percent_encode_byte(unsigned char byte, std::string& out) {
    out.push_back('%');
    out.push_back(kUpperHex[byte >> 4]);
    out.push_back(kUpperHex[byte & 0x0F]);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool is_ascii_hex_digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool in_encode_set(char32_t code_point, EncodeSet set) {
    return code_point > 0x7E || table(set)[code_point];
}

// https://url.spec.whatwg.org/#code-point-utf-8-percent-encode, through
// https://url.spec.whatwg.org/#string-percent-encode-after-encoding with UTF-8, whose encoder
// never reports an error, so the "%26%23...%3B" branch cannot happen.
void utf8_percent_encode(char32_t code_point, EncodeSet set, std::string& out) {
    if (code_point < 0x80) {
        if (table(set)[code_point]) {
            percent_encode_byte(static_cast<unsigned char>(code_point), out);
        } else {
            out.push_back(static_cast<char>(code_point));
        }
        return;
    }
    // Every byte of a multi-byte sequence is above 0x7E and therefore in the set.
    std::string bytes;
    append_utf8(bytes, code_point);
    for (char b : bytes) percent_encode_byte(static_cast<unsigned char>(b), out);
}

std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
    std::string out;
    out.reserve(input.size());
    for (char32_t cp : utf8_decode(input)) {
        // https://url.spec.whatwg.org/#string-percent-encode-after-encoding step 5.3.1.
        if (space_as_plus && cp == U' ') {
            out.push_back('+');
            continue;
        }
        utf8_percent_encode(cp, set, out);
    }
    return out;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    // 1. Let output be an empty byte sequence.
    std::string out;
    out.reserve(input.size());
    // 2. For each byte byte in input:
    for (std::size_t i = 0; i < input.size(); ++i) {
        // 2.1. If byte is not 0x25 (%), then append byte to output.
        // 2.2. Otherwise, if the next two bytes are not ASCII hex digits, append byte to output.
        int hi = -1;
        int lo = -1;
        if (input[i] == '%' && i + 2 < input.size()) {
            hi = hex_value(input[i + 1]);
            lo = hex_value(input[i + 2]);
        }
        if (input[i] != '%' || hi < 0 || lo < 0) {
            out.push_back(input[i]);
            continue;
        }
        // 2.3. Otherwise: append the byte the two hex digits name and skip them.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // 3. Return output.
    return out;
}

}  // namespace ovra::url
