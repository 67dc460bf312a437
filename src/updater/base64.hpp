// Base64 decoding with the standard alphabet (RFC 4648, section 4) in canonical
// form: the closing "=" characters must be present, and the bits that the last
// symbol carries beyond the final byte must be zero. Both texts in an update
// (the public key and a release signature) are produced by encoders that write
// exactly this form, so anything else is refused rather than guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace ovra::updater {

struct Base64Error {
    enum class Kind {
        invalid_symbol,       // a byte outside the alphabet, or "=" before the end
        invalid_length,       // a single symbol left over, which cannot hold a byte
        invalid_last_symbol,  // the last symbol carries bits beyond the final byte
        invalid_padding,      // missing, surplus or misplaced closing "="
    };
    Kind kind;
    std::uint8_t symbol = 0;  // invalid_symbol, invalid_last_symbol
    std::size_t offset = 0;   // invalid_symbol, invalid_last_symbol
    std::size_t length = 0;   // invalid_length: symbols before the padding

    // "Invalid symbol 32, offset 9." and the like; a symbol is given as its byte value.
    std::string message() const;
};

Result<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text);

}  // namespace ovra::updater
