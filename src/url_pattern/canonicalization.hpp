// URL Pattern standard: the encoding callbacks, which canonicalise the fixed text of each
// component through the WHATWG URL parser.
// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "url_pattern/pattern_error.hpp"

namespace ovra::url_pattern {

using Canonical = Result<std::string, PatternError>;

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Canonical canonicalize_protocol(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Canonical canonicalize_username(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Canonical canonicalize_password(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
Canonical canonicalize_hostname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Canonical canonicalize_ipv6_hostname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Canonical canonicalize_port(std::string_view port_value,
                            std::optional<std::string_view> protocol_value = std::nullopt);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Canonical canonicalize_pathname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Canonical canonicalize_opaque_pathname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Canonical canonicalize_search(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Canonical canonicalize_hash(std::string_view value);

}  // namespace ovra::url_pattern
