/*
 * Checks parse_pattern_string and the two generators that read its parts. Each row parses a
 * pattern under some component options. It then compares the regular expression and group names
 * generated from the parts, and the pattern string written back from them. Further tests cover
 * malformed patterns and the encoding callback: what text it receives, and that its failure ends
 * the parse.
 */
#include "url_pattern/pattern_parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ovra::url_pattern {
namespace {

// Encoding callback that returns the text unchanged, so the expected regexps show the pattern's
// own characters.
Result<std::string, PatternError> identity(std::string_view text) {
    return std::string(text);
}

struct ParseCase {
    const char* name;
    const char* input;
    ParseOptions options;
    const char* regexp;          // ECMAScript, as generated
    const char* names;           // group names joined by ","
    const char* pattern_string;  // normalised form
};

class PatternStringTable : public testing::TestWithParam<ParseCase> {};

TEST_P(PatternStringTable, GeneratesRegexpNamesAndNormalisedString) {
    const auto& c = GetParam();
    auto parts = parse_pattern_string(c.input, c.options, identity);
    ASSERT_TRUE(parts) << parts.error().message;
    // The generator returns the regexp and the name list together, in group order.
    auto [regexp, names] = generate_regular_expression_and_name_list(*parts, c.options);
    EXPECT_EQ(regexp, c.regexp);
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ",") + n;
    EXPECT_EQ(joined, c.names);
    EXPECT_EQ(generate_pattern_string(*parts, c.options), c.pattern_string);
}

// A custom regexp equal to the segment wildcard is dropped from the normalised string, while
// another regexp, such as "(\\d+)", is kept in parentheses.
INSTANTIATE_TEST_SUITE_P(
    Parser, PatternStringTable,
    testing::Values(ParseCase{"OptionalNamedSegment", "/foo/:bar?", pathname_options(),
                              "^\\/foo(?:\\/([^\\/]+?))?$", "bar", "/foo/:bar?"},
                    ParseCase{"PrefixedFullWildcard", "/*", pathname_options(), "^(?:\\/(.*))$",
                              "0", "/*"},
                    ParseCase{"LeadingWildcardInHostname", "*.getovra.com", hostname_options(),
                              "^(.*)\\.getovra\\.com$", "0", "*.getovra.com"},
                    ParseCase{"RepeatedSegmentWithPrefix", "/:p+", pathname_options(),
                              "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", "p", "/:p+"},
                    ParseCase{"ZeroOrMoreWithoutPrefix", ":p*", default_options(), "^((?:[^]+?)*)$",
                              "p", ":p*"},
                    ParseCase{"OptionalFixedGroup", "{www.}?example.com", hostname_options(),
                              "^(?:www\\.)?example\\.com$", "", "{www.}?example.com"},
                    ParseCase{"RegexpEquivalentToSegmentBecomesSegment", "/:id([^\\/]+?)",
                              pathname_options(), "^(?:\\/([^\\/]+?))$", "id", "/:id"},
                    ParseCase{"AnonymousRegexpKeepsParens", "/(\\d+)", pathname_options(),
                              "^(?:\\/(\\d+))$", "0", "/(\\d+)"},
                    ParseCase{"GroupWithSuffix", "{a:x-b}", default_options(), "^(?:a([^]+?)-b)$",
                              "x", "{a:x-b}"},
                    ParseCase{"NameFollowedByNameCharNeedsGrouping", "{:a}b", pathname_options(),
                              "^([^\\/]+?)b$", "a", "{:a}b"},
                    ParseCase{"SyntaxCharactersEscapedBothWays", "/a\\+b.c", pathname_options(),
                              "^\\/a\\+b\\.c$", "", "/a\\+b.c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, RefusesMalformedPatterns) {
    // These fail in order for a repeated group name, an unclosed brace, a stray closing brace, a
    // second modifier and a brace group nested in another.
    for (const char* input : {"/:a/:a", "{a", "a}", "/:a??", "{{a}}"}) {
        EXPECT_FALSE(parse_pattern_string(input, pathname_options(), identity)) << input;
    }
}

TEST(Parser, EncodingCallbackSeesFixedTextAndItsFailureStops) {
    std::vector<std::string> seen;
    EncodingCallback recording = [&](std::string_view text) -> Result<std::string, PatternError> {
        seen.emplace_back(text);
        if (text == "bad") return fail(PatternError{PatternErrorKind::Canonicalization, "refused"});
        return std::string(text);
    };
    // Every call's text is recorded, so the order of fixed text, prefix and suffix is checked
    // below.
    ASSERT_TRUE(parse_pattern_string("/a/:b/c", pathname_options(), recording));
    // Prefix and suffix of the named group are encoded too, even when empty.
    EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/", "", "/c"}));
    // The callback refuses "bad", the fixed text inside the braces, and that refusal must make the
    // whole parse fail.
    EXPECT_FALSE(parse_pattern_string("{bad}?", pathname_options(), recording));
}

}  // namespace
}  // namespace ovra::url_pattern
