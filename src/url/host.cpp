#include "url/host.hpp"

#include "common/ascii.hpp"
#include "common/utf8.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "url/idna.hpp"
#include "url/percent_encoding.hpp"

namespace ovra::url {

namespace {

// The module's failure texts. They never quote the input.
constexpr const char* kInvalidDomain = "invalid URL: invalid domain character";
constexpr const char* kInvalidIdna = "invalid URL: international domain name cannot be converted";
constexpr const char* kInvalidIpv4 = "invalid URL: invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid URL: invalid IPv6 address";
constexpr const char* kInvalidHost = "invalid URL: invalid host character";

Failure<UrlError> error(UrlErrorKind kind, const char* message) {
    return fail(UrlError{kind, message});
}

// What domain to ASCII fails with, as one value that its in-place form can return.
struct DomainFailure {
    UrlErrorKind kind;
    const char* message;
};
constexpr DomainFailure kDomainToAscii{UrlErrorKind::DomainToAscii, kInvalidIdna};
constexpr DomainFailure kDomainInvalidCodePoint{UrlErrorKind::DomainInvalidCodePoint,
                                                kInvalidDomain};

Failure<UrlError> error(const DomainFailure* failure) {
    return error(failure->kind, failure->message);
}

// A parsed IP address as the host it is.
template <class Address>
Host to_host(Address address) {
    return Host{address};
}

// The forbidden host and domain code points, all ASCII, as bits of a table: the host parser
// tests every byte of a host against them.
constexpr unsigned char kForbiddenHost = 1;
constexpr unsigned char kForbiddenDomain = 2;
constexpr std::array<unsigned char, 128> kAsciiClass = [] {
    std::array<unsigned char, 128> table{};
    // U+0000 NULL, TAB, LF, CR, SPACE, "#", "/", ":", "<", ">", "?", "@", "[", "\", "]", "^", "|".
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
        table[static_cast<unsigned char>(c)] = kForbiddenHost | kForbiddenDomain;
    }
    // A forbidden domain code point is also a C0 control, "%" or U+007F DELETE.
    for (int c = 0; c <= 0x1F; ++c) table[c] |= kForbiddenDomain;
    table['%'] |= kForbiddenDomain;
    table[0x7F] |= kForbiddenDomain;
    return table;
}();

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The last item of strictly splitting `input` on U+002E (.), and whether there were more.
std::string_view last_part(std::string_view input, bool& more) {
    const std::size_t dot = input.rfind('.');
    more = dot != std::string_view::npos;
    return more ? input.substr(dot + 1) : input;
}

// Steps 3.1 and 3.2 of domain to ASCII with beStrict false.
const DomainFailure* check_result(std::string_view result) {
    // 3.1. If result is the empty string, domain-to-ASCII validation error, return failure.
    if (result.empty()) return &kDomainToAscii;
    // 3.2. If result contains a forbidden domain code point, domain-invalid-code-point
    //      validation error, return failure.
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return &kDomainInvalidCodePoint;
    }
    return nullptr;
}

// Domain to ASCII (beStrict false) in place: `domain` (UTF-8) becomes the result. An ASCII
// domain is lowercased where it lies, so that it costs no allocation beyond its own string.
const DomainFailure* domain_to_ascii_in_place(std::string& domain) {
    if (is_ascii(domain)) {
        // If domain is an ASCII string, result is domain, ASCII lowercased, whatever Unicode
        // ToASCII would say of it (web compatibility: "xn--" labels are not validated). Steps
        // 3.1 and 3.2 ride along in the same pass.
        if (domain.empty()) return &kDomainToAscii;
        unsigned char seen = 0;
        for (char& c : domain) {
            c = ascii_lower(c);
            seen |= kAsciiClass[static_cast<unsigned char>(c)];
        }
        return (seen & kForbiddenDomain) != 0 ? &kDomainInvalidCodePoint : nullptr;
    } else {
        // Otherwise, result is Unicode ToASCII with CheckHyphens false, CheckBidi true,
        // CheckJoiners true, UseSTD3ASCIIRules false, Transitional_Processing false,
        // VerifyDnsLength false and IgnoreInvalidPunycode false; a failure value is a
        // domain-to-ASCII validation error and returns failure. Ill-formed UTF-8, which
        // percent-decoding can make, fails here: its U+FFFD would fail ToASCII anyway.
        if (!is_valid_utf8(domain)) return &kDomainToAscii;
        std::string ascii;
        if (!uts46_to_ascii(domain, ascii)) return &kDomainToAscii;
        domain = std::move(ascii);
    }
    return check_result(domain);
}

// https://url.spec.whatwg.org/#concept-ipv4-number-parser
// Returns false for failure; `value` saturates above 2^32, which every caller rejects anyway.
bool ipv4_number_parse(std::string_view input, std::uint64_t& value, bool& validation_error) {
    // 1. If input is the empty string, then return failure.
    if (input.empty()) return false;
    // 2. Let validationError be false. 3. Let R be 10.
    validation_error = false;
    int radix = 10;
    // 4. If input starts with "0X" or "0x": set validationError, drop them, R = 16.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        validation_error = true;
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        // 5. Otherwise, if input has two or more code points and starts with "0": R = 8.
        validation_error = true;
        input.remove_prefix(1);
        radix = 8;
    }
    // 6. If input is the empty string, then return (0, true).
    value = 0;
    if (input.empty()) {
        validation_error = true;
        return true;
    }
    // 7. If input contains a code point that is not a radix-R digit, then return failure.
    // 8. Let output be the integer that input represents in radix R.
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    for (char c : input) {
        // A hex digit whose value is R or more ("9" in octal, "a" in decimal) is no
        // radix-R digit.
        const int digit = ascii_hex_value(static_cast<unsigned char>(c));
        if (digit < 0 || digit >= radix) return false;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > kCap) value = kCap;
    }
    // 9. Return (output, validationError).
    return true;
}

}  // namespace

std::string_view url_error_name(UrlErrorKind kind) {
    switch (kind) {
        case UrlErrorKind::DomainToAscii:
            return "domain-to-ASCII";
        case UrlErrorKind::DomainInvalidCodePoint:
            return "domain-invalid-code-point";
        case UrlErrorKind::HostInvalidCodePoint:
            return "host-invalid-code-point";
        case UrlErrorKind::Ipv4TooManyParts:
            return "IPv4-too-many-parts";
        case UrlErrorKind::Ipv4NonNumericPart:
            return "IPv4-non-numeric-part";
        case UrlErrorKind::Ipv4OutOfRangePart:
            return "IPv4-out-of-range-part";
        case UrlErrorKind::Ipv6Unclosed:
            return "IPv6-unclosed";
        case UrlErrorKind::Ipv6InvalidCompression:
            return "IPv6-invalid-compression";
        case UrlErrorKind::Ipv6TooManyPieces:
            return "IPv6-too-many-pieces";
        case UrlErrorKind::Ipv6MultipleCompression:
            return "IPv6-multiple-compression";
        case UrlErrorKind::Ipv6InvalidCodePoint:
            return "IPv6-invalid-code-point";
        case UrlErrorKind::Ipv6TooFewPieces:
            return "IPv6-too-few-pieces";
        case UrlErrorKind::Ipv4InIpv6TooManyPieces:
            return "IPv4-in-IPv6-too-many-pieces";
        case UrlErrorKind::Ipv4InIpv6InvalidCodePoint:
            return "IPv4-in-IPv6-invalid-code-point";
        case UrlErrorKind::Ipv4InIpv6OutOfRangePart:
            return "IPv4-in-IPv6-out-of-range-part";
        case UrlErrorKind::Ipv4InIpv6TooFewParts:
            return "IPv4-in-IPv6-too-few-parts";
        case UrlErrorKind::MissingSchemeNonRelativeUrl:
            return "missing-scheme-non-relative-URL";
        case UrlErrorKind::HostMissing:
            return "host-missing";
        case UrlErrorKind::PortOutOfRange:
            return "port-out-of-range";
        case UrlErrorKind::PortInvalid:
            return "port-invalid";
        case UrlErrorKind::SchemeInvalid:
            return "scheme-invalid";
        case UrlErrorKind::PortNotAllowed:
            return "port-not-allowed";
        case UrlErrorKind::OpaquePath:
            return "opaque-path";
    }
    return "unknown";
}

bool is_forbidden_host_code_point(char32_t c) {
    return c < 0x80 && (kAsciiClass[c] & kForbiddenHost) != 0;
}

bool is_forbidden_domain_code_point(char32_t c) {
    return c < 0x80 && (kAsciiClass[c] & kForbiddenDomain) != 0;
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii (beStrict = false)
Result<std::string, UrlError> domain_to_ascii(std::string_view domain) {
    std::string result(domain);
    if (const DomainFailure* failure = domain_to_ascii_in_place(result)) return error(failure);
    return result;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    bool more = false;
    std::string_view last = last_part(input, more);
    // 2. If the last item in parts is the empty string, then:
    if (last.empty()) {
        // 2.1. If parts's size is 1, then return false.
        if (!more) return false;
        // 2.2. Remove the last item from parts.
        // 3. Let last be the last item in parts.
        last = last_part(input.substr(0, input.size() - 1), more);
    }
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    std::uint64_t value = 0;
    bool validation_error = false;
    if (ipv4_number_parse(last, value, validation_error)) return true;
    // 6. Return false.
    return false;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<IPv4Address, UrlError> ipv4_parse(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // 2. If the last item in parts is the empty string: IPv4-empty-part validation error; if
    //    parts's size is greater than 1, then remove the last item from parts.
    if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
    // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return
    //    failure.
    // 4. Let numbers be an empty list.
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    // 5. For each part of parts:
    for (;;) {
        const std::size_t dot = input.find('.');
        if (count == numbers.size()) return error(UrlErrorKind::Ipv4TooManyParts, kInvalidIpv4);
        // 5.1. Let result be the result of parsing part.
        bool validation_error = false;
        // 5.2. If result is failure, IPv4-non-numeric-part validation error, return failure.
        // 5.3. If result[1] is true, IPv4-non-decimal-part validation error.
        // 5.4. Append result[0] to numbers.
        if (!ipv4_number_parse(input.substr(0, dot), numbers[count], validation_error)) {
            return error(UrlErrorKind::Ipv4NonNumericPart, kInvalidIpv4);
        }
        ++count;
        if (dot == std::string_view::npos) break;
        input.remove_prefix(dot + 1);
    }
    // 6. If any item in numbers is greater than 255, IPv4-out-of-range-part validation error.
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return error(UrlErrorKind::Ipv4OutOfRangePart, kInvalidIpv4);
    }
    // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size),
    //    then return failure.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return error(UrlErrorKind::Ipv4OutOfRangePart, kInvalidIpv4);
    // 9. Let ipv4 be the last item in numbers. 10. Remove the last item from numbers.
    std::uint64_t ipv4 = numbers[count - 1];
    // 11. Let counter be 0.
    // 12. For each n of numbers: increment ipv4 by n × 256^(3 − counter); increment counter.
    for (std::size_t counter = 0; counter + 1 < count; ++counter) {
        ipv4 += numbers[counter] << (8 * (3 - counter));
    }
    // 13. Return ipv4.
    return IPv4Address{static_cast<std::uint32_t>(ipv4)};
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
// Byte-wise: a non-ASCII byte is never a hex digit, ":" or ".", so it fails where the
// Standard fails on the code point it belongs to.
Result<IPv6Address, UrlError> ipv6_parse(std::string_view input) {
    const std::size_t n = input.size();
    const auto at = [&](std::size_t p) -> int {
        return p < n ? static_cast<unsigned char>(input[p]) : -1;  // -1 is the EOF code point
    };
    // EOF is neither a digit nor a hex digit.
    const auto is_digit = [](int c) { return c >= 0 && is_ascii_digit(static_cast<char32_t>(c)); };
    const auto hex = [](int c) { return c >= 0 ? ascii_hex_value(static_cast<char32_t>(c)) : -1; };
    // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
    IPv6Address address;
    // 2. Let pieceIndex be 0. 3. Let compress be null. 4. Let pointer be a pointer for input.
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // 5. If c is U+003A (:), then:
    if (at(pointer) == ':') {
        // 5.1. If remaining does not start with U+003A (:), IPv6-invalid-compression
        //      validation error, return failure.
        if (at(pointer + 1) != ':')
            return error(UrlErrorKind::Ipv6InvalidCompression, kInvalidIpv6);
        // 5.2. Increase pointer by 2.
        pointer += 2;
        // 5.3. Increase pieceIndex by 1 and then set compress to pieceIndex.
        ++piece_index;
        compress = piece_index;
    }
    // 6. While c is not the EOF code point:
    while (at(pointer) != -1) {
        // 6.1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
        if (piece_index == 8) return error(UrlErrorKind::Ipv6TooManyPieces, kInvalidIpv6);
        // 6.2. If c is U+003A (:), then:
        if (at(pointer) == ':') {
            // 6.2.1. If compress is non-null, IPv6-multiple-compression validation error,
            //        return failure.
            if (compress) return error(UrlErrorKind::Ipv6MultipleCompression, kInvalidIpv6);
            // 6.2.2. Increase pointer and pieceIndex by 1, set compress to pieceIndex, and
            //        then continue.
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 6.3. Let value and length be 0.
        unsigned value = 0;
        std::size_t length = 0;
        // 6.4. While length is less than 4 and c is an ASCII hex digit, set value to
        //      value × 0x10 + c interpreted as hexadecimal number, and increase pointer and
        //      length by 1.
        while (length < 4 && hex(at(pointer)) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(hex(at(pointer)));
            ++pointer;
            ++length;
        }
        // 6.5. If c is U+002E (.), then:
        if (at(pointer) == '.') {
            // 6.5.1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return
            //        failure.
            if (length == 0) return error(UrlErrorKind::Ipv4InIpv6InvalidCodePoint, kInvalidIpv6);
            // 6.5.2. Decrease pointer by length.
            pointer -= length;
            // 6.5.3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces validation
            //        error, return failure.
            if (piece_index > 6) return error(UrlErrorKind::Ipv4InIpv6TooManyPieces, kInvalidIpv6);
            // 6.5.4. Let numbersSeen be 0.
            int numbers_seen = 0;
            // 6.5.5. While c is not the EOF code point:
            while (at(pointer) != -1) {
                // 6.5.5.1. Let ipv4Piece be null.
                int ipv4_piece = -1;
                // 6.5.5.2. If numbersSeen is greater than 0, then:
                if (numbers_seen > 0) {
                    // 1. If c is a U+002E (.) and numbersSeen is less than 4, then increase
                    //    pointer by 1.
                    // 2. Otherwise, IPv4-in-IPv6-invalid-code-point validation error, return
                    //    failure.
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return error(UrlErrorKind::Ipv4InIpv6InvalidCodePoint, kInvalidIpv6);
                    }
                }
                // 6.5.5.3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point
                //          validation error, return failure.
                if (!is_digit(at(pointer)))
                    return error(UrlErrorKind::Ipv4InIpv6InvalidCodePoint, kInvalidIpv6);
                // 6.5.5.4. While c is an ASCII digit:
                while (is_digit(at(pointer))) {
                    // 1. Let number be c interpreted as decimal number.
                    const int number = at(pointer) - '0';
                    // 2. If ipv4Piece is null, then set ipv4Piece to number. Otherwise, if
                    //    ipv4Piece is 0, validation error, return failure. Otherwise, set
                    //    ipv4Piece to ipv4Piece × 10 + number.
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return error(UrlErrorKind::Ipv4InIpv6InvalidCodePoint, kInvalidIpv6);
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    // 3. If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part
                    //    validation error, return failure.
                    if (ipv4_piece > 255)
                        return error(UrlErrorKind::Ipv4InIpv6OutOfRangePart, kInvalidIpv6);
                    // 4. Increase pointer by 1.
                    ++pointer;
                }
                // 6.5.5.5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
                address.pieces[piece_index] =
                    static_cast<std::uint16_t>(address.pieces[piece_index] * 0x100 + ipv4_piece);
                // 6.5.5.6. Increase numbersSeen by 1.
                ++numbers_seen;
                // 6.5.5.7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            // 6.5.6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error,
            //        return failure.
            if (numbers_seen != 4) return error(UrlErrorKind::Ipv4InIpv6TooFewParts, kInvalidIpv6);
            // 6.5.7. Break.
            break;
        }
        // 6.6. Otherwise, if c is U+003A (:):
        if (at(pointer) == ':') {
            // 6.6.1. Increase pointer by 1.
            ++pointer;
            // 6.6.2. If c is the EOF code point, IPv6-invalid-code-point validation error,
            //        return failure.
            if (at(pointer) == -1) return error(UrlErrorKind::Ipv6InvalidCodePoint, kInvalidIpv6);
        } else if (at(pointer) != -1) {
            // 6.7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point
            //      validation error, return failure.
            return error(UrlErrorKind::Ipv6InvalidCodePoint, kInvalidIpv6);
        }
        // 6.8. Set address[pieceIndex] to value.
        address.pieces[piece_index] = static_cast<std::uint16_t>(value);
        // 6.9. Increase pieceIndex by 1.
        ++piece_index;
    }
    // 7. If compress is non-null, then:
    if (compress) {
        // 7.1. Let swaps be pieceIndex − compress.
        std::size_t swaps = piece_index - *compress;
        // 7.2. Set pieceIndex to 7.
        piece_index = 7;
        // 7.3. While pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex]
        //      with address[compress + swaps − 1], and then decrease both by 1.
        while (piece_index != 0 && swaps > 0) {
            std::swap(address.pieces[piece_index], address.pieces[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces
        //    validation error, return failure.
        return error(UrlErrorKind::Ipv6TooFewPieces, kInvalidIpv6);
    }
    // 9. Return address.
    return address;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<Host, UrlError> opaque_host_parse(std::string_view input) {
    // 1. If input contains a forbidden host code point, host-invalid-code-point validation
    //    error, return failure. (All of them are ASCII, so a byte-wise test is exact.)
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
            return error(UrlErrorKind::HostInvalidCodePoint, kInvalidHost);
        }
    }
    // 2.-3. Validation errors for non-URL code points and stray "%" (not reported).
    // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
    //    percent-encode set.
    std::string encoded = utf8_percent_encode(input, EncodeSet::C0Control);
    if (encoded.empty()) return Host{EmptyHost{}};
    return Host{OpaqueHost{std::move(encoded)}};
}

// https://url.spec.whatwg.org/#concept-host-parser
Result<Host, UrlError> host_parse(std::string_view input, bool is_opaque) {
    // 1. If input starts with U+005B ([), then:
    if (!input.empty() && input.front() == '[') {
        // 1.1. If input does not end with U+005D (]), IPv6-unclosed validation error, return
        //      failure.
        if (input.size() < 2 || input.back() != ']')
            return error(UrlErrorKind::Ipv6Unclosed, kInvalidIpv6);
        // 1.2. Return the result of IPv6 parsing input without its brackets.
        return ipv6_parse(input.substr(1, input.size() - 2)).transform(to_host<IPv6Address>);
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (is_opaque) return opaque_host_parse(input);
    // 3. Assert: input is not the empty string.
    // NOTE: a failure rather than an assertion, so that a caller's mistake cannot crash.
    if (input.empty()) return error(UrlErrorKind::HostMissing, kInvalidDomain);
    // 4. Let domain be the result of running UTF-8 decode without BOM on the
    //    percent-decoding of input.
    // The Standard's note allows "decode without BOM or fail" with an early failure, since
    // domain to ASCII fails on U+FFFD anyway; domain to ASCII checks the bytes where it meets
    // a non-ASCII one. The decoded bytes become the result in place.
    std::string domain =
        input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
    // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
    // 6. If asciiDomain is failure, then return failure.
    if (const DomainFailure* failure = domain_to_ascii_in_place(domain)) return error(failure);
    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    if (ends_in_a_number(domain)) return ipv4_parse(domain).transform(to_host<IPv4Address>);
    // 8. Return asciiDomain.
    return Host{Domain{std::move(domain)}};
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(IPv4Address address) {
    // 1. Let output be the empty string. 2. Let n be the value of address.
    std::string output;
    std::uint32_t n = address.value;
    // 3. For each i in the range 1 to 4, inclusive: prepend n % 256, serialized; if i is not
    //    4, prepend U+002E (.); set n to floor(n / 256).
    for (int i = 1; i <= 4; ++i) {
        output.insert(0, std::to_string(n % 256));
        if (i != 4) output.insert(0, 1, '.');
        n /= 256;
    }
    // 4. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const IPv6Address& address) {
    // 1. Let output be the empty string.
    std::string output;
    // 2. Let compress be the result of finding the IPv6 address compressed piece index.
    //    https://url.spec.whatwg.org/#find-the-ipv6-address-compressed-piece-index
    std::optional<std::size_t> compress;
    {
        std::optional<std::size_t> longest_index;
        std::size_t longest_size = 1;
        std::optional<std::size_t> found_index;
        std::size_t found_size = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            if (address.pieces[i] != 0) {
                if (found_size > longest_size) {
                    longest_index = found_index;
                    longest_size = found_size;
                }
                found_index.reset();
                found_size = 0;
            } else {
                if (!found_index) found_index = i;
                ++found_size;
            }
        }
        compress = found_size > longest_size ? found_index : longest_index;
    }
    // 3. Let ignore0 be false.
    bool ignore0 = false;
    // 4. For each pieceIndex of address's pieces's indices:
    for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
        // 4.1. If ignore0 is true and address[pieceIndex] is 0, then continue.
        if (ignore0 && address.pieces[piece_index] == 0) continue;
        // 4.2. Otherwise, if ignore0 is true, set ignore0 to false.
        ignore0 = false;
        // 4.3. If compress is pieceIndex: append "::" if pieceIndex is 0, ":" otherwise; set
        //      ignore0 to true and continue.
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        // 4.4. Append address[pieceIndex] as the shortest lowercase hexadecimal number.
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%x",
                      static_cast<unsigned>(address.pieces[piece_index]));
        output += buffer;
        // 4.5. If pieceIndex is not 7, then append U+003A (:) to output.
        if (piece_index != 7) output.push_back(':');
    }
    // 5. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-host-serializer
std::string Host::serialize() const {
    // 1. If host is an IPv4 address, return the result of running the IPv4 serializer.
    if (const auto* v4 = std::get_if<IPv4Address>(&value)) return serialize_ipv4(*v4);
    // 2. Otherwise, if host is an IPv6 address, return "[" + IPv6 serializer + "]".
    if (const auto* v6 = std::get_if<IPv6Address>(&value)) {
        std::string output = "[";
        output += serialize_ipv6(*v6);
        output.push_back(']');
        return output;
    }
    // 3. Otherwise, host is a domain, opaque host, or empty host, return host.
    if (const auto* domain = std::get_if<Domain>(&value)) return domain->ascii;
    if (const auto* opaque = std::get_if<OpaqueHost>(&value)) return opaque->text;
    return std::string();
}

}  // namespace ovra::url
