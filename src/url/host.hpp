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

struct UrlError;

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

}  // namespace ovra::url
