// UTF-8 decoding, encoding and validation, as the Encoding Standard defines them
// (https://encoding.spec.whatwg.org/#utf-8). The URL parser works on the code points;
// the signature check only needs to know that a file's text is well-formed.
#pragma once

#include <string>
#include <string_view>

namespace ovra {

// https://encoding.spec.whatwg.org/#utf-8-decoder, one code point: decodes the sequence at
// `i` into `code_point` and moves `i` past it. On an ill-formed sequence it returns false
// and moves `i` past its maximal subpart, the bytes that one U+FFFD replaces.
bool utf8_decode_one(std::string_view bytes, std::size_t& i, char32_t& code_point);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
// Each maximal invalid subsequence becomes one U+FFFD, as the Encoding Standard's decoder does.
// A leading byte order mark is kept: the URL parser receives text, not a byte stream.
std::u32string utf8_decode(std::string_view bytes);

// `bytes` with each maximal ill-formed subsequence replaced by U+FFFD, as decoding and
// encoding again would give, without going through code points.
std::string utf8_scrub(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8
// (https://encoding.spec.whatwg.org/#utf-8-decode-without-bom-or-fail), which is RFC 3629's
// UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// https://encoding.spec.whatwg.org/#utf-8-encode, one scalar value appended to `out`.
void append_utf8(std::string& out, char32_t code_point);
std::string utf8_encode(std::u32string_view code_points);

}  // namespace ovra
