// URL Pattern standard: the URLPatternInit dictionary.
// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
#pragma once

#include <optional>
#include <string>

namespace ovra::url_pattern {

// Each member that is absent "does not exist" in the standard's sense, which differs from
// being the empty string.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;

    bool operator==(const UrlPatternInit&) const = default;
};

}  // namespace ovra::url_pattern
