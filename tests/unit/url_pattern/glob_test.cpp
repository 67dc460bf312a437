/*
 * Checks GlobPattern, parse_window_pattern and how many stars perform. The table shows matching is
 * case sensitive and covers the whole label, "?" takes one code point rather than one byte, and
 * both "!" and "^" negate a class. It also shows a backslash makes the next character literal,
 * even inside a class.
 */
#include "url_pattern/glob.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ovra::url_pattern {
namespace {

struct GlobCase {
    const char* pattern;
    const char* label;
    // The expected result of matching the whole label against the pattern.
    bool matches;
};

class GlobTable : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobTable, MatchesWholeLabelCaseSensitively) {
    const auto& c = GetParam();
    auto glob = GlobPattern::parse(c.pattern);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
}

// Names come from the row index, since patterns hold characters a test name cannot.
INSTANTIATE_TEST_SUITE_P(
    Glob, GlobTable,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                    GlobCase{"main", "main2", false}, GlobCase{"main", "mai", false},
                    GlobCase{"main", "", false}, GlobCase{"window-*", "window-12", true},
                    GlobCase{"window-*", "window-", true}, GlobCase{"window-*", "main", false},
                    GlobCase{"*", "", true}, GlobCase{"*-*-*", "a-b-c-d", true},
                    GlobCase{"*-*-*", "a-b", false}, GlobCase{"?", "é", true},
                    GlobCase{"??", "é", false}, GlobCase{"w[0-9]", "w7", true},
                    GlobCase{"w[0-9]", "wx", false}, GlobCase{"w[!0-9]", "wx", true},
                    GlobCase{"w[^0-9]", "w7", false}, GlobCase{"[]]", "]", true},
                    GlobCase{"[a-]", "-", true}, GlobCase{"\\*", "*", true},
                    GlobCase{"\\*", "x", false}, GlobCase{"a\\?", "a?", true},
                    GlobCase{"[\\]]", "]", true}, GlobCase{"*a*a*a*b", "aaaaaaaaaaaaaaab", true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Glob, RefusesMalformedPatterns) {
    // A trailing backslash, an unclosed class, a reversed range and a lone "[" are all refused. So
    // is "[]", whose "]" would be literal as in the "[]]" row. Each refusal must report the Glob
    // error kind.
    for (const char* text : {"main\\", "w[0-9", "[z-a]", "[", "[]"}) {
        const auto glob = GlobPattern::parse(text);
        ASSERT_FALSE(glob) << text;
        EXPECT_EQ(glob.error().kind, PatternErrorKind::Glob) << text;
    }
}

TEST(Glob, WindowPatternMainMatchesOnlyMain) {
    auto main = parse_window_pattern("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->matches("main"));
    EXPECT_FALSE(main->matches("window-1"));
    // The trailing space fails, so the window pattern also matches whole labels only.
    EXPECT_FALSE(main->matches("main "));
}

// Many stars against a long label that fails at the very end: each star resumes from the
// latest one only, so this stays a quick scan rather than an exponential search.
TEST(Glob, ManyStarsDoNotExplode) {
    std::string pattern;
    for (int i = 0; i < 64; ++i) pattern += "*a";
    pattern += "b";
    auto glob = GlobPattern::parse(pattern);
    ASSERT_TRUE(glob);
    // The label has 20000 'a' and no 'b', so every star position is tried before the match fails.
    EXPECT_FALSE(glob->matches(std::string(20000, 'a')));
}

}  // namespace
}  // namespace ovra::url_pattern
