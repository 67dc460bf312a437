/*
 * Checks the percent-encoding and decoding helpers, the host parser called without a URL, and the
 * IPv6 and IPv4 serialisers, each against a small inline table. Encode rows name one set and the
 * exact escapes it must produce. Host rows run inputs both as domains and as opaque hosts.
 */
#include "url/percent_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "url/host.hpp"
#include "url/url.hpp"

namespace ovra::url {
namespace {

struct EncodeCase {
    const char* name;
    EncodeSet set;
    const char* input;
    const char* expected;
    // Only the form row sets this: spaces then become "+", so a literal "+" must be escaped as
    // "%2B".
    bool space_as_plus = false;
};

// Each row shows what a set adds over the set it builds on, and what it leaves alone.
TEST(url_percent_encoding, EachSetEncodesItsOwnCodePoints) {
    const EncodeCase cases[] = {
        {"c0 control: controls, DEL, non-ASCII", EncodeSet::C0Control, "\x01 \x7F~\xC3\xBC",
         "%01 %7F~%C3%BC"},
        {"fragment", EncodeSet::Fragment, " \"<>`#'", "%20%22%3C%3E%60#'"},
        {"query keeps backtick", EncodeSet::Query, " \"#<>'`", "%20%22%23%3C%3E'`"},
        {"special query adds apostrophe", EncodeSet::SpecialQuery, "'`", "%27`"},
        {"path", EncodeSet::Path, "?^`{}/|", "%3F%5E%60%7B%7D/|"},
        {"userinfo", EncodeSet::Userinfo, "/:;=@[\\]|$", "%2F%3A%3B%3D%40%5B%5C%5D%7C$"},
        {"component", EncodeSet::Component, "$%&+,!", "%24%25%26%2B%2C!"},
        {"form", EncodeSet::FormUrlencoded, "!'()~ *-._", "%21%27%28%29%7E%20*-._"},
        {"form space as plus", EncodeSet::FormUrlencoded, "a b+", "a+b%2B", true},
        {"ill-formed UTF-8 as U+FFFD", EncodeSet::C0Control, "a\xFF", "a%EF%BF%BD"},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(utf8_percent_encode(c.input, c.set, c.space_as_plus), c.expected) << c.name;
    }
}

TEST(url_percent_encoding, DecodeLeavesMalformedEscapes) {
    // "%25" decodes to "%" and the output is never decoded again, so the "%s" after it survives;
    // "%s" and "%1G" stay because they lack two hex digits.
    EXPECT_EQ(percent_decode("%25%s%1G"), "%%s%1G");
    EXPECT_EQ(percent_decode("\xE2\x80\xBD%25%2E"), "\xE2\x80\xBD%.");
    // A "%" with one digit left at the end is copied as it is; the next line shows lowercase hex
    // digits decode too.
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%41%c3%bc"), "A\xC3\xBC");
}

// The host parser on its own, for the callers that canonicalise hostnames without a URL.
TEST(url_host_parse, OpaqueAndDomainForms) {
    struct Case {
        const char* input;
        bool is_opaque;
        const char* expected;  // nullptr: failure
    };
    const Case cases[] = {
        {"EXAMPLE.COM", false, "example.com"},
        {"EXAMPLE.COM", true, "EXAMPLE.COM"},
        {"example%2Ecom", false, "example.com"},
        {"example%2Ecom", true, "example%2Ecom"},
        {"fa\xC3\x9F.example", true, "fa%C3%9F.example"},
        {"0", false, "0.0.0.0"},
        {"0", true, "0"},
        {"[0:0::1]", true, "[::1]"},
        {"[0:0::1%5D", false, nullptr},
        {"09", false, nullptr},
        {"09", true, "09"},
        {"example.255", true, "example.255"},
        {"example^example", true, nullptr},
        {"", false, nullptr},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        auto host = host_parse(c.input, c.is_opaque);
        if (c.expected == nullptr) {
            EXPECT_FALSE(host) << c.input;
        } else {
            ASSERT_TRUE(host) << c.input;
            EXPECT_EQ(host->serialize(), c.expected) << c.input;
        }
    }
}

TEST(url_host_serialize, Ipv6CompressesFirstLongestZeroRun) {
    // Zero runs at indices 2–3 and 6–7 are both two long, so the first is compressed; the lone
    // zero at index 0 is written out.
    EXPECT_EQ(serialize_ipv6(IPv6Address{{0, 0xf, 0, 0, 0xf, 0xf, 0, 0}}), "0:f::f:f:0:0");
    EXPECT_EQ(serialize_ipv6(IPv6Address{{1, 0, 0, 0, 0, 0, 0, 0}}), "1::");
    EXPECT_EQ(serialize_ipv6(IPv6Address{{0, 0, 0, 0, 0, 0, 0, 1}}), "::1");
    // The 32-bit value is printed most significant byte first: 0x7F, 0, 0, 1.
    EXPECT_EQ(serialize_ipv4(IPv4Address{0x7F000001}), "127.0.0.1");
}

}  // namespace
}  // namespace ovra::url
