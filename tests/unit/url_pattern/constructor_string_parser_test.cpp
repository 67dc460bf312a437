/*
 * Checks that parse_constructor_string splits a pattern string into its eight URL components. Each
 * row's expected value is built by init. An absent component means the string never set it, while
 * "" means the parser settled it as empty. The rows cover relative strings, escaped colons, named
 * groups in several places, an IPv6 host, braces and the defaults filled in once a later separator
 * is reached.
 */
#include "url_pattern/constructor_string_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ovra::url_pattern {
namespace {

using O = std::optional<std::string>;
// Shorthand for a component the string must leave unset, as opposed to "".
const O absent = std::nullopt;

struct ConstructorCase {
    const char* name;
    const char* input;
    UrlPatternInit expected;
};

// Arguments follow URL order; the ninth member is always nullopt here and the test never compares
// it.
UrlPatternInit init(O protocol, O username, O password, O hostname, O port, O pathname, O search,
                    O hash) {
    return UrlPatternInit{protocol, username, password, hostname,    port,
                          pathname, search,   hash,     std::nullopt};
}

class ConstructorStringTable : public testing::TestWithParam<ConstructorCase> {};

TEST_P(ConstructorStringTable, SplitsIntoComponents) {
    const auto& c = GetParam();
    auto parsed = parse_constructor_string(c.input);
    // A parse failure ends the row and shows the parser's own message.
    ASSERT_TRUE(parsed) << parsed.error().message;
    const auto& e = c.expected;
    // Absent and "" compare unequal, so each check fixes whether the string set a component, not
    // only its text.
    EXPECT_EQ(parsed->protocol, e.protocol);
    EXPECT_EQ(parsed->username, e.username);
    EXPECT_EQ(parsed->password, e.password);
    EXPECT_EQ(parsed->hostname, e.hostname);
    EXPECT_EQ(parsed->port, e.port);
    EXPECT_EQ(parsed->pathname, e.pathname);
    EXPECT_EQ(parsed->search, e.search);
    EXPECT_EQ(parsed->hash, e.hash);
}

// Each row's name becomes its test name. For example, "EveryComponent" shows the escaped colon in
// "user\\:pw" splitting user from password, where an unescaped ":pw" would be a named group.
INSTANTIATE_TEST_SUITE_P(
    ConstructorString, ConstructorStringTable,
    testing::Values(
        ConstructorCase{"AnySubdomain", "https://*.getovra.com/*",
                        init("https", absent, absent, "*.getovra.com", "", "/*", absent, absent)},
        ConstructorCase{"ProductHost", "https://app.getovra.com/*",
                        init("https", absent, absent, "app.getovra.com", "", "/*", absent, absent)},
        ConstructorCase{"NamedGroupsEverywhere", ":protocol://:host/:path*",
                        init(":protocol", absent, absent, ":host", "", "/:path*", absent, absent)},
        ConstructorCase{"RelativePathWithOptionalGroup", "/foo/:bar?",
                        init(absent, absent, absent, absent, absent, "/foo/:bar?", absent, absent)},
        ConstructorCase{"RelativeSearch", "?q=1",
                        init(absent, absent, absent, absent, absent, absent, "q=1", absent)},
        ConstructorCase{"RelativeHash", "#top",
                        init(absent, absent, absent, absent, absent, absent, absent, "top")},
        // An escaped colon still ends the protocol: escaped characters count as plain ones.
        ConstructorCase{"EscapedColonEndsProtocol", "data\\:foo",
                        init("data", absent, absent, "", "", "foo", absent, absent)},
        // Leaving the protocol for the path settles an empty hostname (and so port).
        ConstructorCase{"NonSpecialWithoutSlashesIsOpaque", "mailto:*",
                        init("mailto", absent, absent, "", "", "*", absent, absent)},
        ConstructorCase{"EveryComponent", "https://user\\:pw@example.com:8080/a?b#c",
                        init("https", "user", "pw", "example.com", "8080", "/a", "b", "c")},
        // ":pw" is a named group, so the colon is no password separator.
        ConstructorCase{
            "NamedGroupInUserinfo", "https://user:pw@example.com",
            init("https", "user:pw", absent, "example.com", "", absent, absent, absent)},
        ConstructorCase{"Ipv6HostKeepsItsColons", "https://[::1]:8080/",
                        init("https", absent, absent, "[::1]", "8080", "/", absent, absent)},
        ConstructorCase{"SearchAfterHostDefaultsPathToSlash", "https://example.com?x",
                        init("https", absent, absent, "example.com", "", "/", "x", absent)},
        ConstructorCase{"HashAfterHostDefaultsSearchToEmpty", "https://example.com#x",
                        init("https", absent, absent, "example.com", "", "/", "", "x")},
        ConstructorCase{"QuestionMarkAfterGroupIsModifier", "https://example.com/:id?",
                        init("https", absent, absent, "example.com", "", "/:id?", absent, absent)},
        ConstructorCase{
            "BracesHideSeparators", "https://example.c{om/fo}o",
            init("https", absent, absent, "example.c{om/fo}o", "", absent, absent, absent)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovra::url_pattern
