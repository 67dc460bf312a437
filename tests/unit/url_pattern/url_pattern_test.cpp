#include "url_pattern/url_pattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ovra::url_pattern {
namespace {

constexpr const char* kProductHost = "https://app.getovra.com/*";
constexpr const char* kAnySubdomain = "https://*.getovra.com/*";

UrlPattern must_create(std::string_view text, std::optional<std::string_view> base = {},
                       Options options = {}) {
    auto pattern = UrlPattern::create(text, base, options);
    EXPECT_TRUE(pattern) << text << ": " << (pattern ? "" : pattern.error().message);
    return pattern ? std::move(pattern).value() : must_create("https://unused.invalid/");
}

struct OriginCase {
    const char* address;
    bool product_host;
    bool any_subdomain;
};

class OriginPatterns : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginPatterns, AdmitOnlyHttpsPagesOfTheProductDomain) {
    const auto& c = GetParam();
    auto product = parse_origin_pattern(kProductHost);
    auto subdomain = parse_origin_pattern(kAnySubdomain);
    ASSERT_TRUE(product && subdomain);
    EXPECT_EQ((*product)->test(c.address), c.product_host) << c.address;
    EXPECT_EQ((*subdomain)->test(c.address), c.any_subdomain) << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Access, OriginPatterns,
    testing::Values(OriginCase{"https://app.getovra.com/", true, true},
                    OriginCase{"https://app.getovra.com", true, true},
                    OriginCase{"https://app.getovra.com/inbox/42?tab=all#top", true, true},
                    OriginCase{"https://APP.GetOvra.COM/x", true, true},
                    OriginCase{"https://app.getovra.com:443/", true, true},
                    OriginCase{"https://user:secret@app.getovra.com/", true, true},
                    OriginCase{"https://eu.app.getovra.com/", false, true},
                    OriginCase{"https://a.b.c.getovra.com/deep", false, true},
                    OriginCase{"https://getovra.com/", false, false},
                    OriginCase{"https://evilgetovra.com/", false, false},
                    OriginCase{"https://app.getovra.com.evil.example/", false, false},
                    OriginCase{"https://app.getovra.com./", false, false},
                    OriginCase{"https://app.getovra.com@evil.example/", false, false},
                    OriginCase{"https://evil.example/?https://app.getovra.com/", false, false},
                    OriginCase{"https://evil.example/#.getovra.com", false, false},
                    OriginCase{"http://app.getovra.com/", false, false},
                    OriginCase{"wss://app.getovra.com/", false, false},
                    OriginCase{"https://app.getovra.com:8443/", false, false},
                    OriginCase{"https://x.getovra.com:444/", false, false},
                    OriginCase{"not an address", false, false}, OriginCase{"", false, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(OriginPattern, DefaultsSearchHashAndRootPathToWildcards) {
    struct Case {
        const char* text;
        const char* pathname;
        const char* search;
        const char* hash;
    };
    for (const auto& c :
         {Case{kProductHost, "/*", "*", "*"}, Case{"https://example.com", "*", "*", "*"},
          Case{"https://example.com/", "*", "*", "*"},
          Case{"https://example.com/a?#", "/a", "*", "*"},
          Case{"https://example.com/a?q#h", "/a", "q", "h"}}) {
        auto pattern = parse_origin_pattern(c.text);
        ASSERT_TRUE(pattern) << c.text;
        EXPECT_EQ((*pattern)->pathname(), c.pathname) << c.text;
        EXPECT_EQ((*pattern)->search(), c.search) << c.text;
        EXPECT_EQ((*pattern)->hash(), c.hash) << c.text;
        EXPECT_EQ((*pattern)->port(), "") << c.text;
    }
    EXPECT_FALSE(parse_origin_pattern("/relative/*"));
    EXPECT_FALSE(parse_origin_pattern("https://exa mple.com/*"));
}

struct ComponentsCase {
    const char* name;
    const char* input;
    const char* base;
    // protocol, username, password, hostname, port, pathname, search, hash
    std::array<const char*, 8> components;
};

class CreatedComponents : public testing::TestWithParam<ComponentsCase> {};

TEST_P(CreatedComponents, AreCanonicalised) {
    const auto& c = GetParam();
    auto pattern = UrlPattern::create(
        c.input, c.base ? std::optional<std::string_view>(c.base) : std::nullopt);
    ASSERT_TRUE(pattern) << pattern.error().message;
    const std::array<std::string, 8> actual = {
        pattern->protocol(), pattern->username(), pattern->password(), pattern->hostname(),
        pattern->port(),     pattern->pathname(), pattern->search(),   pattern->hash()};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(actual[i], c.components[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Create, CreatedComponents,
    testing::Values(
        ComponentsCase{"ProductHost",
                       kProductHost,
                       nullptr,
                       {"https", "*", "*", "app.getovra.com", "", "/*", "*", "*"}},
        ComponentsCase{"RelativeToBase",
                       "../admin/*",
                       "https://discussion.example/forum/?page=2",
                       {"https", "*", "*", "discussion.example", "", "/admin/*", "*", "*"}},
        ComponentsCase{"SearchOnlyInheritsPath",
                       "?q=:v",
                       "https://example.com/a/b",
                       {"https", "*", "*", "example.com", "", "/a/b", "q=:v", "*"}},
        ComponentsCase{"IdnHostBecomesPunycode",
                       "https://m\xC3\xBCnchen.example/",
                       nullptr,
                       {"https", "*", "*", "xn--mnchen-3ya.example", "", "/", "*", "*"}},
        ComponentsCase{"PathIsPercentEncoded",
                       "https://example.com/caf\xC3\xA9 au lait",
                       nullptr,
                       {"https", "*", "*", "example.com", "", "/caf%C3%A9%20au%20lait", "*", "*"}},
        ComponentsCase{"DotSegmentsCollapse",
                       "https://example.com/a/./b/../c",
                       nullptr,
                       {"https", "*", "*", "example.com", "", "/a/c", "*", "*"}},
        ComponentsCase{"DefaultPortAndCaseDrop",
                       "https://Example.COM:443/",
                       nullptr,
                       {"https", "*", "*", "example.com", "", "/", "*", "*"}},
        // The default port is dropped only where the protocol as written is a special
        // scheme; "HTTPS" is lowered when its component compiles, after that rule.
        ComponentsCase{"DefaultPortKeptAfterUpperCaseProtocol",
                       "HTTPS://example.com:443/",
                       nullptr,
                       {"https", "*", "*", "example.com", "443", "/", "*", "*"}},
        ComponentsCase{"GroupsAroundCanonicalText",
                       "https://{:sub.}?example.com/:id(\\d+)",
                       nullptr,
                       {"https", "*", "*", "{:sub.}?example.com", "", "/:id(\\d+)", "*", "*"}},
        // Unescaped, ":AB" would be a group name.
        ComponentsCase{"Ipv6HostLowercased",
                       "http://[\\:\\:AB]:8080/",
                       nullptr,
                       {"http", "*", "*", "[\\:\\:ab]", "8080", "/", "*", "*"}},
        // The relative path takes the base's directory; the protocol is not special, so the
        // result is canonicalised as an opaque path.
        // Only a port that is exactly the default one is dropped; the fixed text of a
        // longer port pattern is kept as written.
        ComponentsCase{"PortPrefixThatIsTheDefaultPort",
                       "https://example.com:443*/",
                       nullptr,
                       {"https", "*", "*", "example.com", "443*", "/", "*", "*"}},
        ComponentsCase{"PortSuffixThatIsTheDefaultPort",
                       "https://example.com:*443/",
                       nullptr,
                       {"https", "*", "*", "example.com", "*443", "/", "*", "*"}},
        // The default-port rule sees the text as written; canonicalisation comes after it.
        ComponentsCase{"PortWithLeadingZeroIsCanonicalisedAfterTheDefaultPortRule",
                       "https://example.com:0443/",
                       nullptr,
                       {"https", "*", "*", "example.com", "443", "/", "*", "*"}},
        ComponentsCase{"PortGroupAroundTheDefaultPort",
                       "https://example.com:{443}?/",
                       nullptr,
                       {"https", "*", "*", "example.com", "{443}?", "/", "*", "*"}},
        ComponentsCase{"OpaquePathResolvedAgainstBase",
                       "data\\:foo",
                       "https://example.com/",
                       {"data", "*", "*", "", "", "/foo", "*", "*"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Create, RefusesInvalidPatterns) {
    using K = PatternErrorKind;
    struct Case {
        const char* input;
        const char* base;
        PatternErrorKind kind;
    };
    for (const auto& c : {
             Case{"/no/base", nullptr, K::MissingBaseUrl},  // relative without a base
             Case{"/foo", "not a url", K::BaseUrl},         // base that does not parse
             Case{"https://exa mple.com/", nullptr,
                  K::Canonicalization},  // forbidden host code point
             Case{"https://example.com:99999/", nullptr, K::Canonicalization},  // port out of range
             Case{"https://example.com/:id/:id", nullptr, K::DuplicateGroupName},
             Case{"https://example.com/(", nullptr, K::Tokenizing},      // unclosed regexp group
             Case{"https://example.com/:", nullptr, K::Tokenizing},      // ":" without a name
             Case{"https://example.com/{a", nullptr, K::RequiredToken},  // unclosed "{"
             Case{"https://example.com/([a-)", nullptr, K::RegularExpression},     // malformed
             Case{"https://example.com/(a(?=b))", nullptr, K::RegularExpression},  // lookahead
             Case{"https://example.com/(a\\1)", nullptr, K::RegularExpression},    // backreference
             Case{"https://[x::1]/", nullptr,
                  K::Tokenizing},  // ":" starts a group: no IPv6 literal
             Case{"https://[x\\:\\:1]/", nullptr, K::Canonicalization},   // not an IPv6 literal
             Case{"ht tp://example.com/", nullptr, K::Canonicalization},  // invalid scheme
             Case{"https://example.com/([a-z&&b])", nullptr, K::RegularExpression},   // no operand
             Case{"https://example.com/([\\q{ab}])", nullptr, K::RegularExpression},  // RE2 cannot
         }) {
        const auto created = UrlPattern::create(
            c.input, c.base ? std::optional<std::string_view>(c.base) : std::nullopt);
        ASSERT_FALSE(created) << c.input;
        EXPECT_EQ(created.error().kind, c.kind) << c.input << ": " << created.error().message;
    }
}

TEST(Create, UserinfoIsPercentEncoded) {
    UrlPatternInit init;
    init.username = "a@b";
    init.password = "c d\\:*";
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->username(), "a%40b");
    EXPECT_EQ(pattern->password(), "c%20d%3A*");
    EXPECT_TRUE(pattern->test("https://a%40b:c%20d%3Axyz@example.com/"));
}

TEST(Create, InitRefusesWhatProcessingRejects) {
    UrlPatternInit init;
    init.pathname = "/a";
    init.base_url = "::";
    EXPECT_FALSE(UrlPattern::create(init));
    UrlPatternInit good;
    good.hostname = "example.com";
    good.pathname = "/:x";
    auto pattern = UrlPattern::create(good);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->protocol(), "*");
    EXPECT_TRUE(pattern->test("wss://example.com/y"));
    EXPECT_FALSE(pattern->test("wss://example.com/y/z"));
}

TEST(Match, ExecReportsGroupsInOrder) {
    auto pattern = must_create("https://{:sub.}?example.com/:kind/:id(\\d+)/*?");
    auto result = pattern.exec("https://api.example.com/items/42/rest/of?x#y");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->hostname.input, "api.example.com");
    EXPECT_EQ(result->hostname.group("sub"), "api");
    ASSERT_EQ(result->pathname.groups.size(), 3u);
    EXPECT_EQ(result->pathname.groups[0].first, "kind");
    EXPECT_EQ(result->pathname.group("kind"), "items");
    EXPECT_EQ(result->pathname.group("id"), "42");
    EXPECT_EQ(result->pathname.group("0"), "rest/of");
    EXPECT_EQ(result->search.input, "x");
    EXPECT_TRUE(pattern.has_regexp_groups());

    auto bare = pattern.exec("https://example.com/items/7");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->hostname.group("sub"), std::nullopt);  // did not take part
    EXPECT_EQ(bare->pathname.group("0"), std::nullopt);
    EXPECT_FALSE(pattern.exec("https://example.com/items/x7"));
}

struct GroupCase {
    const char* pattern;
    const char* input;
    ComponentResult UrlPatternResult::*component;
    const char* name;
    std::optional<std::string> value;  // nothing: the group did not take part (undefined)
};

class ExecGroups : public testing::TestWithParam<GroupCase> {};

// As in ECMAScript, a group that did not take part is undefined, and one that matched
// nothing is the empty string.
TEST_P(ExecGroups, TellAbsentFromEmpty) {
    const auto& c = GetParam();
    auto pattern = must_create(c.pattern);
    auto result = pattern.exec(c.input);
    ASSERT_TRUE(result) << c.pattern << " " << c.input;
    const ComponentResult& component = (*result).*(c.component);
    bool found = false;
    for (const auto& [name, value] : component.groups) {
        if (name != c.name) continue;
        found = true;
        EXPECT_EQ(value, c.value) << c.pattern << " " << c.input;
    }
    EXPECT_TRUE(found) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Match, ExecGroups,
    testing::Values(GroupCase{"https://example.com/foo/:bar?", "https://example.com/foo",
                              &UrlPatternResult::pathname, "bar", std::nullopt},
                    GroupCase{"https://example.com/foo/:bar?", "https://example.com/foo/x",
                              &UrlPatternResult::pathname, "bar", "x"},
                    GroupCase{"https://example.com/foo/:rest*", "https://example.com/foo",
                              &UrlPatternResult::pathname, "rest", std::nullopt},
                    GroupCase{"https://example.com/foo/:rest*", "https://example.com/foo/a/b",
                              &UrlPatternResult::pathname, "rest", "a/b"},
                    GroupCase{"https://example.com/foo{/*}?", "https://example.com/foo",
                              &UrlPatternResult::pathname, "0", std::nullopt},
                    GroupCase{"https://example.com/:a{-:b}?", "https://example.com/x",
                              &UrlPatternResult::pathname, "b", std::nullopt},
                    GroupCase{"https://example.com/:a{-:b}?", "https://example.com/x-y",
                              &UrlPatternResult::pathname, "b", "y"},
                    GroupCase{"https://{:sub.}?example.com/", "https://example.com/",
                              &UrlPatternResult::hostname, "sub", std::nullopt},
                    GroupCase{"https://example.com:{:port}?/", "https://example.com/",
                              &UrlPatternResult::port, "port", std::nullopt},
                    GroupCase{"https://example.com/:x(a|)", "https://example.com/",
                              &UrlPatternResult::pathname, "x", ""},
                    GroupCase{"https://example.com/?q=*",
                              "https://example.com/?q=", &UrlPatternResult::search, "0", ""},
                    GroupCase{"https://example.com/#*", "https://example.com/",
                              &UrlPatternResult::hash, "0", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct ClassSetCase {
    const char* pattern;
    bool ignore_case;
    const char* input;
    bool matches;
};

class ClassSetOperations : public testing::TestWithParam<ClassSetCase> {};

// The "v" flag's intersection, subtraction and nested classes compile to a plain class.
TEST_P(ClassSetOperations, MatchAsEcmascript) {
    const auto& c = GetParam();
    auto pattern = must_create(c.pattern, std::nullopt, Options{c.ignore_case});
    EXPECT_TRUE(pattern.has_regexp_groups());
    EXPECT_EQ(pattern.test(c.input), c.matches) << c.pattern << " " << c.input;
}

INSTANTIATE_TEST_SUITE_P(Match, ClassSetOperations,
                         testing::Values(ClassSetCase{"https://example.com/:id([\\d--[5-9]]+)",
                                                      false, "https://example.com/1234", true},
                                         ClassSetCase{"https://example.com/:id([\\d--[5-9]]+)",
                                                      false, "https://example.com/1256", false},
                                         ClassSetCase{"https://example.com/:x([[a-z]&&[^aeiou]]+)",
                                                      false, "https://example.com/xyz", true},
                                         ClassSetCase{"https://example.com/:x([[a-z]&&[^aeiou]]+)",
                                                      false, "https://example.com/xay", false},
                                         ClassSetCase{"https://example.com/:x([\\w--[\\d_]]+)",
                                                      false, "https://example.com/aZ", true},
                                         ClassSetCase{"https://example.com/:x([\\w--[\\d_]]+)",
                                                      false, "https://example.com/a_", false},
                                         ClassSetCase{"https://example.com/:x([[A-Z]&&[a-c]]+)",
                                                      true, "https://example.com/aBc", true},
                                         ClassSetCase{"https://example.com/:x([[A-Z]&&[a-c]]+)",
                                                      false, "https://example.com/aBc", false},
                                         ClassSetCase{"https://example.com:([\\d&&[^0]]+)/", false,
                                                      "https://example.com:8080/", false},
                                         ClassSetCase{"https://example.com:([\\d&&[^0]]+)/", false,
                                                      "https://example.com:8181/", true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Match, RelativeInputAgainstBase) {
    auto pattern = must_create("/foo/:bar?", "https://example.com");
    EXPECT_TRUE(pattern.test("/foo", "https://example.com/ignored"));
    EXPECT_TRUE(pattern.test("bar/../foo/x", "https://example.com/"));
    EXPECT_FALSE(pattern.test("/foo/", "https://example.com"));
    EXPECT_FALSE(pattern.test("/foo", "https://other.example"));
    EXPECT_FALSE(pattern.test("/foo", "not a base"));
    auto result = pattern.exec("/foo/x", "https://example.com");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->inputs.size(), 2u);
    EXPECT_EQ(std::get<std::string>(result->inputs[1]), "https://example.com");
}

TEST(Match, InitInputIsCanonicalisedBeforeMatching) {
    auto pattern = must_create("https://example.com/caf\xC3\xA9/*");
    UrlPatternInit input;
    input.protocol = "https:";
    input.hostname = "EXAMPLE.com";
    input.pathname = "/caf\xC3\xA9/x";
    EXPECT_TRUE(pattern.test(input));
    input.hostname = "exa mple.com";
    EXPECT_FALSE(pattern.test(input));
}

TEST(Match, IgnoreCaseCoversPathSearchAndHashOnly) {
    // Unescaped, the "?" after "*" would be a modifier rather than the start of the search.
    auto sensitive = must_create("https://example.com/Foo/*\\?Q=1");
    auto insensitive = must_create("https://example.com/Foo/*\\?Q=1", std::nullopt, Options{true});
    EXPECT_FALSE(sensitive.test("https://example.com/foo/bar?q=1"));
    EXPECT_TRUE(insensitive.test("https://example.com/foo/bar?q=1"));
    EXPECT_TRUE(insensitive.test("https://example.com/FOO/BAR?Q=1"));
    auto protocol = must_create("{HTTP}s://example.com/", std::nullopt, Options{true});
    EXPECT_TRUE(protocol.test("https://example.com/"));  // canonicalised to lower case anyway
    auto opaque = must_create("data\\:Text/*", std::nullopt, Options{true});
    EXPECT_TRUE(opaque.test("data:text/plain"));
}

TEST(Match, PortAndProtocolAlternatives) {
    auto pattern = must_create("http{s}?://example.com:(80|443|8080)/");
    EXPECT_TRUE(pattern.test("http://example.com:8080/"));
    EXPECT_TRUE(pattern.test("https://example.com:80/"));  // 80 is no default for https
    EXPECT_FALSE(pattern.test("http://example.com:81/"));
    EXPECT_FALSE(pattern.test("https://example.com/"));  // the default port is the empty one
    auto any_port = must_create("https://*:*");
    EXPECT_TRUE(any_port.test("https://a.example:8443/x"));
    auto default_port = must_create("https://*");
    EXPECT_FALSE(default_port.test("https://a.example:8443/x"));
    // A port written out as the default one is the empty port of the address.
    auto prefix = must_create("https://example.com:443*/");
    EXPECT_TRUE(prefix.test("https://example.com:4430/"));
    EXPECT_FALSE(prefix.test("https://example.com:443/"));
    EXPECT_FALSE(prefix.test("https://example.com:8443/"));
    auto suffix = must_create("https://example.com:*443/");
    EXPECT_TRUE(suffix.test("https://example.com:8443/"));
    EXPECT_FALSE(suffix.test("https://example.com/"));
    UrlPatternInit init;
    init.protocol = "https";
    init.port = "443*";
    auto from_init = UrlPattern::create(init);
    ASSERT_TRUE(from_init);
    EXPECT_EQ(from_init->port(), "443*");
    UrlPatternInit input;
    input.protocol = "https";
    input.port = "4431";
    EXPECT_TRUE(from_init->test(input));
    input.port = "443";  // canonicalised with the protocol: the default port, so empty
    EXPECT_FALSE(from_init->test(input));
}

// A long address must neither recurse per character nor take super-linear time: RE2 walks it
// in one pass.
TEST(Match, MebibyteAddressDoesNotOverflowTheStack) {
    std::string address = "https://app.getovra.com/";
    address.append(1 << 20, 'a');
    auto product = parse_origin_pattern(kProductHost);
    ASSERT_TRUE(product);
    EXPECT_TRUE((*product)->test(address));
    auto result = (*product)->exec(address);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pathname.group("0")->size(), std::size_t{1} << 20);

    auto nested = must_create("https://example.com/((?:a+)+)b");
    std::string hostile = "https://example.com/";
    hostile.append(1 << 20, 'a');
    EXPECT_FALSE(nested.test(hostile));
    EXPECT_TRUE(nested.test(hostile + "b"));
}

}  // namespace
}  // namespace ovra::url_pattern
