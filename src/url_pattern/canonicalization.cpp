#include "url_pattern/canonicalization.hpp"

#include "common/ascii.hpp"

#include "url/percent_encoding.hpp"
#include "url/url.hpp"
#include "url_pattern/tokenizer.hpp"

namespace ovra::url_pattern {
namespace {

PatternError invalid(std::string_view component) {
    return PatternError{PatternErrorKind::Canonicalization,
                        "invalid " + std::string(component) + " in pattern"};
}

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url
url::Url create_a_dummy_url() {
    // 1. Let dummyInput be "https://dummy.invalid/".
    // 2. Return the result of running the basic URL parser on dummyInput.
    auto parsed = url::basic_parse("https://dummy.invalid/");
    if (parsed) return std::move(parsed).value();
    // The literal always parses; keep a record of the same shape regardless.
    url::Url dummy;
    dummy.scheme = "https";
    dummy.host = url::Host{url::Domain{"dummy.invalid"}};
    dummy.path = std::vector<std::string>{""};
    return dummy;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Canonical canonicalize_protocol(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let parseResult be the result of running the basic URL parser given value followed by
    //    "://dummy.invalid/".
    std::string input(value);
    input += "://dummy.invalid/";
    auto parse_result = url::basic_parse(input);
    // 3. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return fail(invalid("protocol"));
    // 4. Return parseResult's scheme.
    return parse_result->scheme;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Canonical canonicalize_username(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    url::Url dummy_url = create_a_dummy_url();
    // 3. Set the username given dummyURL and value.
    //    (https://url.spec.whatwg.org/#set-the-username: the UTF-8 percent-encoding of value
    //    with the userinfo percent-encode set.)
    dummy_url.username = url::utf8_percent_encode(value, url::EncodeSet::Userinfo);
    // 4. Return dummyURL's username.
    return dummy_url.username;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Canonical canonicalize_password(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    url::Url dummy_url = create_a_dummy_url();
    // 3. Set the password given dummyURL and value.
    dummy_url.password = url::utf8_percent_encode(value, url::EncodeSet::Userinfo);
    // 4. Return dummyURL's password.
    return dummy_url.password;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
Canonical canonicalize_hostname(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    url::Url dummy_url = create_a_dummy_url();
    // 3. Let parseResult be the result of running the basic URL parser given value with
    //    dummyURL as url and hostname state as state override.
    auto parse_result = url::basic_parse(value, nullptr, dummy_url, url::State::Hostname);
    // 4. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return fail(invalid("hostname"));
    // 5. Return dummyURL's host, serialized, or empty string if it is null.
    return dummy_url.host ? dummy_url.host->serialize() : std::string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Canonical canonicalize_ipv6_hostname(std::string_view value) {
    // 1. Let result be the empty string.
    std::string result;
    // 2. For each code point in value interpreted as a list of code points:
    for (char32_t code_point : decode_pattern_text(value)) {
        // 1. If all of the following are true: code point is not an ASCII hex digit; code
        //    point is not U+005B ([); code point is not U+005D (]); and code point is not
        //    U+003A (:), then throw a TypeError.
        if (!is_ascii_hex_digit(code_point) && code_point != U'[' && code_point != U']' &&
            code_point != U':') {
            return fail(invalid("IPv6 hostname"));
        }
        // 2. Append the result of running ASCII lowercase given code point to the end of
        //    result.
        result += static_cast<char>(ascii_lower(code_point));
    }
    // 3. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Canonical canonicalize_port(std::string_view port_value,
                            std::optional<std::string_view> protocol_value) {
    // 1. If portValue is the empty string, return portValue.
    if (port_value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    url::Url dummy_url = create_a_dummy_url();
    // 3. If protocolValue was given, then set dummyURL's scheme to protocolValue.
    // 4. Otherwise, set dummyURL's scheme to the empty string.
    //    (The fixed text of a port pattern comes here without a protocol: left at the dummy's
    //    "https", the port state would take a literal "443" for the default port and drop it.)
    dummy_url.scheme = protocol_value ? std::string(*protocol_value) : std::string();
    // 5. Let parseResult be the result of running basic URL parser given portValue with
    //    dummyURL as url and port state as state override.
    auto parse_result = url::basic_parse(port_value, nullptr, dummy_url, url::State::Port);
    // 6. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return fail(invalid("port"));
    // 7. Return dummyURL's port, serialized, or empty string if it is null.
    return dummy_url.port ? std::to_string(*dummy_url.port) : std::string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Canonical canonicalize_pathname(std::string_view value) {
    // 1. If value is the empty string, then return value.
    if (value.empty()) return std::string();
    // 2. Let leading slash be true if the first code point in value is U+002F (/) and
    //    otherwise false.
    const bool leading_slash = value.front() == '/';
    // 3. Let modified value be "/-" if leading slash is false and otherwise the empty string.
    std::string modified_value = leading_slash ? "" : "/-";
    // 4. Append value to the end of modified value.
    modified_value += value;
    // 5. Let dummyURL be the result of creating a dummy URL.
    url::Url dummy_url = create_a_dummy_url();
    // 6. Empty dummyURL's path.
    dummy_url.path = std::vector<std::string>{};
    // 7. Run basic URL parser given modified value with dummyURL as url and path start state
    //    as state override.
    //    (The standard does not look at the outcome: a path never fails to parse.)
    (void)url::basic_parse(modified_value, nullptr, dummy_url, url::State::PathStart);
    // 8. Let result be the result of URL path serializing dummyURL.
    std::string result = dummy_url.serialize_path();
    // 9. If leading slash is false, then set result to the code point substring from 2 to the
    //    end of the string within result.
    if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
    // 10. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Canonical canonicalize_opaque_pathname(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    url::Url dummy_url = create_a_dummy_url();
    // 3. Set dummyURL's path to the empty string.
    dummy_url.path = std::string();
    // 4. Let parseResult be the result of running URL parsing given value with dummyURL as
    //    url and opaque path state as state override.
    auto parse_result = url::basic_parse(value, nullptr, dummy_url, url::State::OpaquePath);
    // 5. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return fail(invalid("pathname"));
    // 6. Return the result of URL path serializing dummyURL.
    return dummy_url.serialize_path();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Canonical canonicalize_search(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    url::Url dummy_url = create_a_dummy_url();
    // 3. Set dummyURL's query to the empty string.
    dummy_url.query = std::string();
    // 4. Run basic URL parser given value with dummyURL as url and query state as state
    //    override.
    (void)url::basic_parse(value, nullptr, dummy_url, url::State::Query);
    // 5. Return dummyURL's query.
    return dummy_url.query.value_or(std::string());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Canonical canonicalize_hash(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    url::Url dummy_url = create_a_dummy_url();
    // 3. Set dummyURL's fragment to the empty string.
    dummy_url.fragment = std::string();
    // 4. Run basic URL parser given value with dummyURL as url and fragment state as state
    //    override.
    (void)url::basic_parse(value, nullptr, dummy_url, url::State::Fragment);
    // 5. Return dummyURL's fragment.
    return dummy_url.fragment.value_or(std::string());
}

}  // namespace ovra::url_pattern
