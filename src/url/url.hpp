// WHATWG URL Standard: the URL record, the basic URL parser and the serialisers.
// https://url.spec.whatwg.org/
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "url/host.hpp"

namespace ovra::url {

// https://url.spec.whatwg.org/#concept-url
struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;
    // An opaque path is a single string; otherwise a list of segments.
    std::variant<std::string, std::vector<std::string>> path = std::vector<std::string>{};
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool has_opaque_path() const { return path.index() == 0; }
    bool includes_credentials() const { return !username.empty() || !password.empty(); }

    // https://url.spec.whatwg.org/#concept-url-serializer
    std::string serialize(bool exclude_fragment = false) const;
    std::string href() const { return serialize(); }
    // https://url.spec.whatwg.org/#url-path-serializer
    std::string serialize_path() const;
    // https://url.spec.whatwg.org/#concept-url-origin, ASCII serialisation ("null" for opaque).
    std::string origin() const;
};

// https://url.spec.whatwg.org/#scheme-state and the other states, named as in the Standard.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// https://url.spec.whatwg.org/#concept-basic-url-parser
// Without a state override: parses `input` against `base` into a fresh record.
Result<Url, UrlError> basic_parse(std::string_view input, const Url* base = nullptr);

// With a state override (used by setters and by URL Pattern canonicalisation):
// modifies `url` in place. Returns failure where the Standard returns failure;
// an early "return" of the Standard is success.
Result<void, UrlError> basic_parse(std::string_view input, const Url* base, Url& url,
                                   State state_override);

// https://url.spec.whatwg.org/#concept-url-parser (API entry point: no blob URL entry).
inline Result<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr) {
    return basic_parse(input, base);
}

// The serialised host of an address, or nothing when the address has no host.
std::optional<std::string> url_host(const Url& url);

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace ovra::url
