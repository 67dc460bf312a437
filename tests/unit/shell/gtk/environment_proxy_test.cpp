// The web view's proxies from the environment, by the rules libcurl applies
// to the update traffic.
#include "shell/gtk/environment_proxy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ovra::shell::gtk {
namespace {

using Variables = std::map<std::string, std::string>;
using Schemes = std::vector<std::pair<std::string, std::string>>;

// Gives proxies_from_environment a lookup over the map instead of the real environment. A name
// that is absent gives nullptr, while a name present with an empty value gives an empty string.
// The "an empty value is unset" row depends on that difference.
EnvironmentProxies read(const Variables& variables) {
    return proxies_from_environment([&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

TEST(EnvironmentProxies, EachSchemeTakesTheVariablesLibcurlReads) {
    // why labels the row in failure output. fallback is the expected proxy for schemes without one
    // of their own, and by_scheme is the per-scheme list in its expected order.
    struct Case {
        const char* why;
        Variables variables;
        std::string fallback;
        Schemes by_scheme;
    };
    const Case cases[] = {
        {"nothing set: direct", {}, "", {}},
        {"https only", {{"https_proxy", "http://p:3128"}}, "", {{"https", "http://p:3128"}}},
        {"upper-case HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:1"}}, "", {{"https", "http://p:1"}}},
        {"lower case wins",
         {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:1"}},
         "",
         {{"https", "http://low:1"}}},
        {"an empty value is unset",
         {{"https_proxy", ""}, {"HTTPS_PROXY", "http://up:1"}},
         "",
         {{"https", "http://up:1"}}},
        {"http_proxy is for http only",
         {{"http_proxy", "http://p:1"}},
         "",
         {{"http", "http://p:1"}}},
        {"HTTP_PROXY is never read", {{"HTTP_PROXY", "http://p:1"}}, "", {}},
        {"all_proxy is the fallback", {{"all_proxy", "http://a:1"}}, "http://a:1", {}},
        {"ALL_PROXY too", {{"ALL_PROXY", "socks5://a:9"}}, "socks5://a:9", {}},
        {"a bare host:port is http", {{"https_proxy", "p:8080"}}, "", {{"https", "http://p:8080"}}},
        {"no port: 1080", {{"https_proxy", "http://p"}}, "", {{"https", "http://p:1080"}}},
        {"no port before a path", {{"all_proxy", "http://p/x"}}, "http://p:1080/x", {}},
        {"IPv6 without port", {{"all_proxy", "http://[::1]"}}, "http://[::1]:1080", {}},
        {"IPv6 with port", {{"all_proxy", "http://[::1]:3"}}, "http://[::1]:3", {}},
        {"credentials without port", {{"all_proxy", "http://u:pw@p"}}, "http://u:pw@p:1080", {}},
    };
    for (const auto& c : cases) {
        // A new result is read for each row from its own variables alone, so no row affects
        // another.
        const EnvironmentProxies proxies = read(c.variables);
        EXPECT_EQ(proxies.fallback, c.fallback) << c.why;
        EXPECT_EQ(proxies.by_scheme, c.by_scheme) << c.why;
    }
}

TEST(EnvironmentProxies, NoProxyListsTheDirectHostsAndAStarTurnsEveryProxyOff) {
    const Variables proxy = {{"https_proxy", "http://p:1"}};
    // with adds an https proxy to each set of variables, since no_proxy only matters once some
    // proxy is set. Its parameter is taken by value, so each call gets its own copy to add to.
    auto with = [&proxy](Variables more) {
        more.insert(proxy.begin(), proxy.end());
        return read(more);
    };
    // Entries are split on commas and whitespace, and empty entries are dropped. Each kept entry
    // stays as written, including a leading dot or a CIDR range.
    EXPECT_EQ(with({{"no_proxy", " a.example,.b.example  10.0.0.0/8,,"}}).direct_hosts,
              (std::vector<std::string>{"a.example", ".b.example", "10.0.0.0/8"}));
    EXPECT_EQ(with({{"NO_PROXY", "up.example"}}).direct_hosts,
              (std::vector<std::string>{"up.example"}));
    EXPECT_EQ(with({{"no_proxy", "low.example"}, {"NO_PROXY", "up.example"}}).direct_hosts,
              (std::vector<std::string>{"low.example"}));
    // A star anywhere in the list turns every proxy off, so the whole result reports empty.
    EXPECT_TRUE(with({{"no_proxy", "*"}}).empty());
    EXPECT_TRUE(with({{"no_proxy", "a.example, *"}}).empty());
    // Without a proxy there is nothing to bypass.
    EXPECT_TRUE(read({{"no_proxy", "a.example"}}).direct_hosts.empty());
}

TEST(EnvironmentProxies, AuthoritiesNameEachProxyWithoutCredentials) {
    const EnvironmentProxies proxies = read({{"all_proxy", "http://u:pw@Proxy.Example:8/"},
                                             {"https_proxy", "127.0.0.1"},
                                             {"http_proxy", "http://[::1]:3"}});
    EXPECT_EQ(proxies.authorities(),
              (std::vector<std::string>{"proxy.example:8", "127.0.0.1:1080", "[::1]:3"}));
}

}  // namespace
}  // namespace ovra::shell::gtk
