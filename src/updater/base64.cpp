#include "updater/base64.hpp"

#include <array>

namespace ovra::updater {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kNotInAlphabet;
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string Base64Error::message() const {
    switch (kind) {
        case Kind::invalid_symbol:
            return "Invalid symbol " + std::to_string(symbol) + ", offset " +
                   std::to_string(offset) + ".";
        case Kind::invalid_length:
            return "Invalid input length: " + std::to_string(length);
        case Kind::invalid_last_symbol:
            return "Invalid last symbol " + std::to_string(symbol) + ", offset " +
                   std::to_string(offset) + ".";
        case Kind::invalid_padding:
            return "Invalid padding";
    }
    return "Invalid padding";
}

Result<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text) {
    // The closing "=" run is taken off first; any "=" left is then an ordinary
    // stray symbol and is reported with its offset.
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view symbols = text.substr(0, text.size() - padding);

    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(symbols[i]);
        if (kDecode[byte] == kNotInAlphabet) {
            return fail(Base64Error{Base64Error::Kind::invalid_symbol, byte, i, 0});
        }
    }

    // Each group of four symbols holds three bytes; a last group of two or
    // three symbols holds one or two bytes and is closed by two or one "=".
    const std::size_t tail = symbols.size() % 4;
    if (tail == 1) {
        return fail(Base64Error{Base64Error::Kind::invalid_length, 0, 0, symbols.size()});
    }
    const std::size_t expected_padding = tail == 0 ? 0 : 4 - tail;
    if (padding != expected_padding) {
        return fail(Base64Error{Base64Error::Kind::invalid_padding, 0, 0, 0});
    }
    if (tail != 0) {
        const std::size_t last = symbols.size() - 1;
        const auto byte = static_cast<std::uint8_t>(symbols[last]);
        // Two symbols carry 12 bits for one byte, three carry 18 for two bytes:
        // the 4 or 2 bits beyond must be zero in canonical form.
        const std::uint8_t unused_bits = tail == 2 ? 0x0F : 0x03;
        if ((kDecode[byte] & unused_bits) != 0) {
            return fail(Base64Error{Base64Error::Kind::invalid_last_symbol, byte, last, 0});
        }
    }

    std::vector<std::uint8_t> out;
    out.reserve(symbols.size() / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : symbols) {
        accumulator = (accumulator << 6) | kDecode[static_cast<std::uint8_t>(c)];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace ovra::updater
