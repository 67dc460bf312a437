/*
 * Unit tests for parse_version and the version ordering. Well-formed strings must print back
 * unchanged through to_string, and malformed ones must fail with a non-empty message. Ordered
 * pairs must rank by core numbers, then pre-release identifiers, then build metadata. The helper v
 * records a failed expectation when a fixture does not parse, and still returns a Version so the
 * test can go on comparing.
 */
#include <gtest/gtest.h>

#include "updater/version.hpp"

namespace ovra::updater {
namespace {

// A default-constructed Version on failure keeps later expectations running, so one bad fixture
// shows up as a failed EXPECT and not as a stop.
Version v(const char* text) {
    auto parsed = parse_version(text);
    // The ternary reads error() only when parsing failed, because a successful result has no error
    // to print.
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
    return parsed ? parsed.value() : Version{};
}

TEST(VersionParse, AcceptsTheGrammarAndPrintsItBack) {
    // The last two cases show the largest 64-bit value is still a legal major number, and that an
    // identifier starting with 0 is legal when it also holds a letter.
    for (const char* text :
         {"0.1.8", "1.4.0", "2.0.0-beta.1", "1.0.0-alpha-1.0", "1.0.0+build.5",
          "1.0.0-rc.1+001.exp-sha", "18446744073709551615.0.0", "1.0.0-0A.is.legal"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(v(text).to_string(), text);
    }
    // Build metadata keeps its leading zero ("01"), whereas a numeric pre-release identifier with
    // one ("1.2.3-01") is refused below.
    const Version parsed = v("3.20.100-x.7+b.01");
    EXPECT_EQ(parsed.major, 3u);
    EXPECT_EQ(parsed.minor, 20u);
    EXPECT_EQ(parsed.patch, 100u);
    EXPECT_EQ(parsed.pre_release, "x.7");
    EXPECT_EQ(parsed.build_metadata, "b.01");
}

TEST(VersionParse, RefusesWhatTheGrammarDoesNotAllow) {
    // Refused: missing or extra core parts, a v prefix, leading zeros in core numbers, empty
    // pre-release or build parts, empty identifiers, an underscore, surrounding spaces, a
    // non-digit core and a major one past the 64-bit maximum.
    for (const char* text : {"",
                             "1",
                             "1.2",
                             "1.2.3.4",
                             "V1.2.3",
                             "v1.2.3",
                             "01.2.3",
                             "1.02.3",
                             "1.2.03",
                             "1.2.3-",
                             "1.2.3+",
                             "1.2.3-01",
                             "1.2.3-a..b",
                             "1.2.3+a..b",
                             "1.2.3-a_b",
                             "1.2.3 ",
                             " 1.2.3",
                             "1.2.x",
                             "18446744073709551616.0.0",
                             "-1.2.3"}) {
        SCOPED_TRACE(text);
        auto parsed = parse_version(text);
        // ASSERT and not EXPECT, because reading error() on a successful parse would be invalid.
        ASSERT_FALSE(parsed);
        EXPECT_FALSE(parsed.error().message.empty());
    }
}

// Each row: lower, higher. Checked both ways round.
TEST(VersionOrder, RanksByCoreThenPreReleaseThenBuildMetadata) {
    // Every row is listed lower first, and the loop checks both directions plus the operators.
    const std::pair<const char*, const char*> rows[] = {
        // core numbers, numerically
        {"0.1.8", "0.2.0"},
        {"0.1.8", "0.1.9"},
        {"0.9.0", "0.10.0"},
        {"1.9.9", "2.0.0"},
        // the chain from the standard's spec item 11
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta", "1.0.0-beta.2"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        // numeric identifiers by value even beyond 64 bits, below alphanumeric ones
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
        {"1.0.0-9", "1.0.0-a"},
        {"1.0.0-Z", "1.0.0-a"},
        // a pre-release of a later core is still above the earlier release
        {"1.2.0", "1.2.1-rc.1"},
        // build metadata breaks the remaining tie
        {"0.1.8", "0.1.8+1"},
        {"1.2.0+1", "1.2.0+2"},
        {"1.2.0+2", "1.2.0+10"},
        {"1.2.0+1", "1.2.0+01"},
        {"1.2.0+99", "1.2.0+a"},
        {"1.2.0+B", "1.2.0+a"},
        {"1.2.0+a", "1.2.0+a.1"},
        {"1.2.0-rc.1+zzz", "1.2.0-rc.2"},
        {"1.2.0-rc.1+9", "1.2.0"},
    };
    for (const auto& [lower, higher] : rows) {
        SCOPED_TRACE(std::string(lower) + " < " + higher);
        // compare_versions is only checked for its sign, not for a particular magnitude.
        EXPECT_LT(compare_versions(v(lower), v(higher)), 0);
        EXPECT_GT(compare_versions(v(higher), v(lower)), 0);
        // Written out, so that the comparison is looked up from this namespace.
        EXPECT_TRUE(v(lower) < v(higher) && v(higher) > v(lower) && v(lower) != v(higher));
    }
}

TEST(VersionOrder, EqualOnlyWhenEveryPartMatches) {
    // Each string is compared with a separate parse of itself, so equality covers all parts, build
    // metadata included.
    for (const char* text : {"0.1.8", "1.0.0-rc.1", "1.0.0+build.5", "1.0.0-a.1+b.2"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(compare_versions(v(text), v(text)), 0);
        EXPECT_TRUE(v(text) == v(text));
    }
}

}  // namespace
}  // namespace ovra::updater
