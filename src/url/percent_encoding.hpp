// WHATWG URL Standard: percent-encoded bytes and the percent-encode sets.
// https://url.spec.whatwg.org/#percent-encoded-bytes
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/ascii.hpp"

namespace ovra::url {

// The percent-encode sets, each a superset of the one before it except where noted.
enum class EncodeSet {
    // https://url.spec.whatwg.org/#c0-control-percent-encode-set
    C0Control,
    // https://url.spec.whatwg.org/#fragment-percent-encode-set
    Fragment,
    // https://url.spec.whatwg.org/#query-percent-encode-set (not a superset of Fragment: no "`")
    Query,
    // https://url.spec.whatwg.org/#special-query-percent-encode-set
    SpecialQuery,
    // https://url.spec.whatwg.org/#path-percent-encode-set
    Path,
    // https://url.spec.whatwg.org/#userinfo-percent-encode-set
    Userinfo,
    // https://url.spec.whatwg.org/#component-percent-encode-set
    Component,
    // https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
    FormUrlencoded,
};

// One entry a byte of UTF-8: whether the byte is percent-encoded under a set. Every byte of a
// multi-byte sequence is above 0x7E and so in every set, which makes percent-encoding UTF-8
// text byte by byte the same as encoding it code point by code point.
using EncodeTable = std::array<bool, 256>;

// The tables, constant so that tables built from them are constant too.
namespace encode_sets {

constexpr EncodeTable with(EncodeTable set, std::string_view extra) {
    for (char c : extra) set[static_cast<unsigned char>(c)] = true;
    return set;
}

constexpr EncodeTable make_c0_control() {
    EncodeTable set{};
    for (int c = 0; c <= 0x1F; ++c) set[c] = true;
    for (int c = 0x7F; c <= 0xFF; ++c) set[c] = true;
    return set;
}

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
// "The C0 controls and all code points greater than U+007E (~)": U+007F included.
inline constexpr EncodeTable kC0Control = make_c0_control();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr EncodeTable kFragment = with(kC0Control, " \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr EncodeTable kQuery = with(kC0Control, " \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr EncodeTable kSpecialQuery = with(kQuery, "'");
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr EncodeTable kPath = with(kQuery, "?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr EncodeTable kUserinfo = with(kPath, "/:;=@[\\]|");
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr EncodeTable kComponent = with(kUserinfo, "$%&+,");
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
inline constexpr EncodeTable kFormUrlencoded = with(kComponent, "!'()~");

}  // namespace encode_sets

constexpr const EncodeTable& encode_table(EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return encode_sets::kC0Control;
        case EncodeSet::Fragment:
            return encode_sets::kFragment;
        case EncodeSet::Query:
            return encode_sets::kQuery;
        case EncodeSet::SpecialQuery:
            return encode_sets::kSpecialQuery;
        case EncodeSet::Path:
            return encode_sets::kPath;
        case EncodeSet::Userinfo:
            return encode_sets::kUserinfo;
        case EncodeSet::Component:
            return encode_sets::kComponent;
        case EncodeSet::FormUrlencoded:
            return encode_sets::kFormUrlencoded;
    }
    return encode_sets::kC0Control;
}

// https://url.spec.whatwg.org/#percent-encode: "%" and two upper-case hex digits, appended.
void percent_encode_byte(unsigned char byte, std::string& out);

// Whether `code_point` is in `set`. Every set holds all code points above U+007E.
bool in_encode_set(char32_t code_point, EncodeSet set);

// https://url.spec.whatwg.org/#utf-8-percent-encode (a single code point), appended to `out`.
void utf8_percent_encode(char32_t code_point, EncodeSet set, std::string& out);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
// `input` is UTF-8 text; ill-formed sequences are treated as U+FFFD. With `space_as_plus`
// (used by the application/x-www-form-urlencoded serialiser) U+0020 becomes "+".
std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);

// The offset of the first byte of `utf8` that `set` percent-encodes, or its size if none.
std::size_t first_byte_to_encode(std::string_view utf8, EncodeSet set);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode for text that is well-formed UTF-8
// already, appended to `out`, with a single allocation of the exact size when `out` starts
// empty (the parser stores these strings in the URL record).
void append_utf8_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set);

// https://url.spec.whatwg.org/#percent-decode: bytes in, bytes out.
std::string percent_decode(std::string_view input);

using ovra::is_ascii_hex_digit;

}  // namespace ovra::url
