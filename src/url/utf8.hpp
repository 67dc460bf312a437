// UTF-8 decoding and encoding for the URL parser, which works on code points.
// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
#pragma once

#include <string>
#include <string_view>

namespace ovra::url {

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
// Each maximal invalid subsequence becomes one U+FFFD, as the Encoding Standard's decoder does.
// A leading byte order mark is kept: the URL parser receives text, not a byte stream.
std::u32string utf8_decode(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8
// (https://encoding.spec.whatwg.org/#utf-8-decode-without-bom-or-fail).
bool is_valid_utf8(std::string_view bytes);

// https://encoding.spec.whatwg.org/#utf-8-encode, one scalar value appended to `out`.
void append_utf8(std::string& out, char32_t code_point);
std::string utf8_encode(std::u32string_view code_points);

}  // namespace ovra::url
