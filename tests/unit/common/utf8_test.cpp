/*
 * Tests for the UTF-8 helpers: is_valid_utf8 is checked against a table of well-formed and
 * ill-formed sequences, and utf8_scrub is checked to replace bad input exactly as decoding to code
 * points and encoding back does.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ovra {
namespace {

// The signature check refuses a file text that is not UTF-8; the URL parser asks the same
// question before it takes its fast path. Both rely on these answers.
TEST(Utf8, AcceptsWellFormedAndRefusesTheRest) {
    struct Case {
        const char* reason;
        std::string text;
        bool valid;
    };
    // The table probes the edges of each sequence length, the surrogate range and the top of
    // Unicode, with errors in the lead byte, in later bytes, at the end and before valid text.
    const Case cases[] = {
        {"empty", "", true},
        {"ascii with tab", "timestamp:1\tfile:x", true},
        {"two, three and four bytes", "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"last code point before the surrogates", "\xED\x9F\xBF", true},
        {"first code point after the surrogates", "\xEE\x80\x80", true},
        {"a noncharacter is still a scalar value", "\xEF\xBF\xBF", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation", "\x80", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong two bytes, highest lead", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"last surrogate", "\xED\xBF\xBF", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead byte beyond Unicode", "\xF5\x80\x80\x80", false},
        {"never a UTF-8 byte", "\xFF", false},
        {"truncated three bytes", "\xE2\x82", false},
        {"truncated four bytes at the end", "ok\xF0\x9F\x98", false},
        {"bad third byte", "\xE2\x82\x41", false},
        {"bad fourth byte", "\xF0\x9F\x98\x41", false},
        {"valid text after an error",
         "\x80"
         "abc",
         false},
    };
    // The reason is printed on failure, so a failing sequence can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.reason;
}

// One U+FFFD for each maximal subpart (Encoding Standard), which the URL parser's
// percent-encoded output depends on.
TEST(Utf8, ReplacesEachMaximalSubpartOnce) {
    // The UTF-8 form of U+FFFD, from which the expected outputs are built.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* reason;
        std::string in;
        std::string out;
    };
    // A truncated but otherwise valid prefix is one subpart and gets one replacement; bytes that
    // can never continue what came before are replaced one at a time, so the sequence above
    // U+10FFFF gives four.
    const Case cases[] = {
        {"well-formed text stays", "a\xC3\xA7", "a\xC3\xA7"},
        {"a truncated four-byte sequence is one subpart",
         "\xF0\x9F\x98"
         "a",
         r + "a"},
        {"a surrogate's bytes are three", "\xED\xA0\x80", r + r + r},
        {"an overlong's bytes are two", "\xC0\xAF", r + r},
        {"above U+10FFFF, each byte", "\xF4\x90\x80\x80", r + r + r + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_scrub(c.in), c.out) << c.reason;
        // Scrubbing in place and the decode-then-encode round trip must agree byte for byte.
        EXPECT_EQ(utf8_encode(utf8_decode(c.in)), c.out) << c.reason;
    }
}

}  // namespace
}  // namespace ovra
