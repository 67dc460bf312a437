/*
 * Checks that decode_base64 accepts only canonical standard base64. Valid text decodes to its
 * exact bytes, text from a separate encoder round-trips at every length, and each kind of
 * malformed text is refused with a fixed message. The result is read through its boolean, its
 * value and error().message().
 */
#include "updater/base64.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "test_support.hpp"

namespace ovra::updater {
namespace {

// Turns decoded bytes into a string so gtest can compare them with the expected text and print
// both.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64Decode, DecodesCanonicalText) {
    struct Case {
        const char* input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AAA=", std::string(2, '\0')},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64(c.input);
        ASSERT_TRUE(decoded) << c.input << ": " << decoded.error().message();
        EXPECT_EQ(as_text(*decoded), c.expected) << c.input;
    }
}

// Lengths 0 to 69 cover each remainder modulo 3 many times, so every tail shape (no padding, one
// pad, two pads) reaches the decoder. libsodium supplies the random bytes and must be initialised
// first.
TEST(Base64Decode, RoundTripsAnIndependentEncoderForEveryTailLength) {
    ASSERT_GE(sodium_init(), 0);
    for (std::size_t length = 0; length < 70; ++length) {
        std::string bytes(length, '\0');
        randombytes_buf(bytes.data(), bytes.size());
        const auto text = testing::base64_encode(bytes);
        auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error().message();
        EXPECT_EQ(as_text(*decoded), bytes) << text;
    }
}

// Lengths count only the symbols before padding, so "Zm9vY===" reports 5, not 8. "Zm9v=" is
// refused because four symbols leave no room for a pad.
TEST(Base64Decode, RefusesNonCanonicalTextWithItsMessage) {
    struct Case {
        const char* reason;
        const char* input;
        const char* message;
    };
    const Case cases[] = {
        {"minisign file text", "untrusted comment: x", "Invalid symbol 32, offset 9."},
        {"line break", "Zm9v\n", "Invalid symbol 10, offset 4."},
        {"url-safe alphabet", "-_8=", "Invalid symbol 45, offset 0."},
        {"padding inside", "Zm=v", "Invalid symbol 61, offset 2."},
        {"padding between groups", "Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"one symbol left over", "Zm9vY", "Invalid input length: 5"},
        {"one symbol left over, padded", "Zm9vY===", "Invalid input length: 5"},
        {"padding missing", "Zg", "Invalid padding"},
        {"padding short", "Zg=", "Invalid padding"},
        {"padding missing after three", "Zm8", "Invalid padding"},
        {"padding surplus", "Zm9v=", "Invalid padding"},
        {"padding only", "====", "Invalid padding"},
        {"stray bits after one byte", "Zh==", "Invalid last symbol 104, offset 1."},
        {"stray bits after two bytes", "Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64(c.input);
        ASSERT_FALSE(decoded) << c.reason;
        EXPECT_EQ(decoded.error().message(), c.message) << c.reason;
    }
}

}  // namespace
}  // namespace ovra::updater
