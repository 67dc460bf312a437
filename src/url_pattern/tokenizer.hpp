// URL Pattern standard: tokens and the tokenizer of pattern strings.
// https://urlpattern.spec.whatwg.org/#tokens
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "url_pattern/pattern_error.hpp"

namespace ovra::url_pattern {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType {
    Open,
    Close,
    Regexp,
    Name,
    Char,
    EscapedChar,
    OtherModifier,
    Asterisk,
    End,
    InvalidChar,
};

// https://urlpattern.spec.whatwg.org/#token
struct Token {
    TokenType type = TokenType::InvalidChar;
    // Position, in code points, of the first code point of the pattern string that this token
    // represents.
    std::size_t index = 0;
    // The code points the token represents, as UTF-8.
    std::string value;
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { Strict, Lenient };

// https://urlpattern.spec.whatwg.org/#tokenize
// `input` is decoded from UTF-8 by the caller so that indices count code points, as the
// standard's do.
Result<std::vector<Token>, PatternError> tokenize(std::u32string_view input, TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first);

// Decodes UTF-8 pattern text into code points; ill-formed sequences become U+FFFD, as they
// would when the text crosses into a USVString.
std::u32string decode_pattern_text(std::string_view text);
std::string encode_pattern_text(std::u32string_view code_points);

}  // namespace ovra::url_pattern
