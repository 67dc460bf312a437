// The web view's proxies, read from the environment as libcurl reads it for
// the update traffic, so that the pages and the update check take the same
// way out: https_proxy (or HTTPS_PROXY) for https, http_proxy (lower case
// only) for http, all_proxy (or ALL_PROXY) for every other scheme and as the
// fallback, and no_proxy (or NO_PROXY) for the hosts that go direct.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ovra::shell::gtk {

struct EnvironmentProxies {
    std::string fallback;                                        // empty: direct
    std::vector<std::pair<std::string, std::string>> by_scheme;  // scheme, proxy address
    // Host names (each with its subdomains), addresses and address ranges
    // that go direct, as no_proxy lists them.
    std::vector<std::string> direct_hosts;

    bool empty() const { return fallback.empty() && by_scheme.empty(); }
    // "host:port" of every proxy named, lower case, for telling a proxy's own
    // challenge from a server's.
    std::vector<std::string> authorities() const;
};

// `lookup` reads one variable (nullptr when unset); an empty value counts as
// unset. A no_proxy of "*" sends everything direct (the result is empty).
EnvironmentProxies proxies_from_environment(const std::function<const char*(const char*)>& lookup);

}  // namespace ovra::shell::gtk
