// WHATWG URL Standard: hosts and the host parser.
// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"

namespace ovra::url {

// Defined here rather than in url.hpp so that the host parser's results are complete types
// for code that includes only this header.
struct UrlError {
    std::string message;  // e.g. "invalid URL"; never the input itself
};

struct Domain {
    std::string ascii;
};
struct IPv4Address {
    std::uint32_t value = 0;
};
struct IPv6Address {
    std::array<std::uint16_t, 8> pieces{};
};
struct OpaqueHost {
    std::string text;
};
struct EmptyHost {};

// https://url.spec.whatwg.org/#concept-host
struct Host {
    std::variant<Domain, IPv4Address, IPv6Address, OpaqueHost, EmptyHost> value;
    // https://url.spec.whatwg.org/#concept-host-serializer
    std::string serialize() const;
    bool is_empty() const { return std::holds_alternative<EmptyHost>(value); }
};

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(char32_t c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(char32_t c);

// https://url.spec.whatwg.org/#concept-host-parser
// `input` is UTF-8 text (a scalar value string); `is_opaque` is "url is not special".
Result<Host, UrlError> host_parse(std::string_view input, bool is_opaque = false);

// https://url.spec.whatwg.org/#concept-opaque-host-parser
// Gives an EmptyHost for empty input (the host state of a non-special URL such as "foo://").
Result<Host, UrlError> opaque_host_parse(std::string_view input);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false, the only form
// that the host parser uses. `domain` is UTF-8 text.
Result<std::string, UrlError> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view ascii_domain);

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<IPv4Address, UrlError> ipv4_parse(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv6-parser (input without the square brackets)
Result<IPv6Address, UrlError> ipv6_parse(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(IPv4Address address);
// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the square brackets)
std::string serialize_ipv6(const IPv6Address& address);

}  // namespace ovra::url
