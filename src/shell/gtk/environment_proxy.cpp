#include "shell/gtk/environment_proxy.hpp"

#include <cctype>
#include <string_view>

namespace ovra::shell::gtk {
namespace {

// libcurl's port for a proxy address that names none.
constexpr std::string_view kDefaultProxyPort = "1080";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The authority part of an address: between "://" and the path.
std::pair<std::size_t, std::size_t> authority_span(const std::string& address) {
    const std::size_t start = address.find("://") + 3;
    std::size_t end = address.find_first_of("/?#", start);
    if (end == std::string::npos) end = address.size();
    return {start, end};
}

// The host part of an authority ends before ":port"; a bracketed IPv6
// address holds colons of its own.
bool names_a_port(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos) return false;
    const auto bracket = authority.rfind(']');
    return bracket == std::string_view::npos || colon > bracket;
}

// As libcurl takes a proxy: a bare "host:port" is an http proxy, and a
// proxy without a port listens on 1080.
std::string proxy_address(std::string value) {
    if (value.find("://") == std::string::npos) value = "http://" + value;
    const auto [start, end] = authority_span(value);
    if (!names_a_port(std::string_view(value).substr(start, end - start))) {
        value.insert(end, ":" + std::string(kDefaultProxyPort));
    }
    return value;
}

std::vector<std::string> no_proxy_entries(const char* value) {
    std::vector<std::string> entries;
    std::string entry;
    for (const char* p = value;; ++p) {
        if (*p == '\0' || *p == ',' || std::isspace(static_cast<unsigned char>(*p))) {
            if (!entry.empty()) entries.push_back(std::move(entry));
            entry.clear();
            if (*p == '\0') break;
        } else {
            entry.push_back(*p);
        }
    }
    return entries;
}

}  // namespace

std::vector<std::string> EnvironmentProxies::authorities() const {
    std::vector<std::string> out;
    auto add = [&out](const std::string& address) {
        if (address.empty()) return;
        const auto [start, end] = authority_span(address);
        std::string authority = lower(std::string_view(address).substr(start, end - start));
        if (const auto at = authority.rfind('@'); at != std::string::npos)
            authority.erase(0, at + 1);
        out.push_back(std::move(authority));
    };
    add(fallback);
    for (const auto& entry : by_scheme) add(entry.second);
    return out;
}

EnvironmentProxies proxies_from_environment(const std::function<const char*(const char*)>& lookup) {
    auto read = [&lookup](std::initializer_list<const char*> names) -> const char* {
        for (const char* name : names) {
            const char* value = lookup(name);
            if (value && *value) return value;
        }
        return nullptr;
    };
    EnvironmentProxies proxies;
    const char* no_proxy = read({"no_proxy", "NO_PROXY"});
    if (no_proxy) {
        proxies.direct_hosts = no_proxy_entries(no_proxy);
        for (const auto& entry : proxies.direct_hosts) {
            if (entry == "*") return {};
        }
    }
    if (const char* all = read({"all_proxy", "ALL_PROXY"})) proxies.fallback = proxy_address(all);
    if (const char* https = read({"https_proxy", "HTTPS_PROXY"}))
        proxies.by_scheme.emplace_back("https", proxy_address(https));
    // Never HTTP_PROXY: a CGI program gets the request's "Proxy:" header under
    // that name, so libcurl does not read it.
    if (const char* http = read({"http_proxy"}))
        proxies.by_scheme.emplace_back("http", proxy_address(http));
    if (proxies.empty()) proxies.direct_hosts.clear();
    return proxies;
}

}  // namespace ovra::shell::gtk
