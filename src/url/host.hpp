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

// Where parsing failed, by the name of the validation error that the URL Standard reports
// there (https://url.spec.whatwg.org/#validation-error), for a caller to branch on.
enum class UrlErrorKind : std::uint8_t {
    DomainToAscii,                // "domain-to-ASCII"
    DomainInvalidCodePoint,       // "domain-invalid-code-point"
    HostInvalidCodePoint,         // "host-invalid-code-point"
    Ipv4TooManyParts,             // "IPv4-too-many-parts"
    Ipv4NonNumericPart,           // "IPv4-non-numeric-part"
    Ipv4OutOfRangePart,           // "IPv4-out-of-range-part"
    Ipv6Unclosed,                 // "IPv6-unclosed"
    Ipv6InvalidCompression,       // "IPv6-invalid-compression"
    Ipv6TooManyPieces,            // "IPv6-too-many-pieces"
    Ipv6MultipleCompression,      // "IPv6-multiple-compression"
    Ipv6InvalidCodePoint,         // "IPv6-invalid-code-point"
    Ipv6TooFewPieces,             // "IPv6-too-few-pieces"
    Ipv4InIpv6TooManyPieces,      // "IPv4-in-IPv6-too-many-pieces"
    Ipv4InIpv6InvalidCodePoint,   // "IPv4-in-IPv6-invalid-code-point"
    Ipv4InIpv6OutOfRangePart,     // "IPv4-in-IPv6-out-of-range-part"
    Ipv4InIpv6TooFewParts,        // "IPv4-in-IPv6-too-few-parts"
    MissingSchemeNonRelativeUrl,  // "missing-scheme-non-relative-URL"
    HostMissing,                  // "host-missing"
    PortOutOfRange,               // "port-out-of-range"
    PortInvalid,                  // "port-invalid"
    // Failures that only a state override (a setter) reaches, where the Standard names no
    // validation error: a scheme that cannot be set, a port given to the hostname setter, and
    // a path operation on a URL with an opaque path.
    SchemeInvalid,
    PortNotAllowed,
    OpaquePath,
};

// The Standard's name of the kind, as in the comments above ("IPv6-unclosed"); the last three
// get names in the same form ("scheme-invalid", "port-not-allowed", "opaque-path").
std::string_view url_error_name(UrlErrorKind kind);

// Defined here rather than in url.hpp so that the host parser's results are complete types
// for code that includes only this header.
struct UrlError {
    UrlErrorKind kind;
    std::string message;  // e.g. "invalid URL: invalid IPv6 address"; never the input itself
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
