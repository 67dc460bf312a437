#include "url_pattern/url_pattern.hpp"

#include "url/url.hpp"
#include "url_pattern/canonicalization.hpp"
#include "url_pattern/constructor_string_parser.hpp"
#include "url_pattern/pattern_parser.hpp"

namespace ovra::url_pattern {
namespace {

enum class InitType { Pattern, Url };

PatternError type_error(PatternErrorKind kind, std::string_view what) {
    return PatternError{kind, std::string(what)};
}

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_a_base_url_string(std::string_view input, InitType type) {
    // 1. Assert: input is not null.
    // 2. If type is not "pattern" return input.
    if (type != InitType::Pattern) return std::string(input);
    // 3. Return the result of escaping a pattern string given input.
    return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_an_absolute_pathname(std::string_view input, InitType type) {
    // 1. If input is the empty string, then return false.
    if (input.empty()) return false;
    // 2. If input[0] is U+002F (/), then return true.
    if (input[0] == '/') return true;
    // 3. If type is "url", then return false.
    if (type == InitType::Url) return false;
    // 4. If input's code point length is less than 2, then return false.
    if (input.size() < 2) return false;
    // 5. If input[0] is U+005C (\) and input[1] is U+002F (/), then return true.
    if (input[0] == '\\' && input[1] == '/') return true;
    // 6. If input[0] is U+007B ({) and input[1] is U+002F (/), then return true.
    if (input[0] == '{' && input[1] == '/') return true;
    // 7. Return false.
    return false;
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
Canonical process_protocol_for_init(std::string_view value, InitType type) {
    // 1. Let strippedValue be the given value with a single trailing U+003A (:) removed, if
    //    any.
    std::string_view stripped_value = value;
    if (!stripped_value.empty() && stripped_value.back() == ':') stripped_value.remove_suffix(1);
    // 2. If type is "pattern" then return strippedValue.
    if (type == InitType::Pattern) return std::string(stripped_value);
    // 3. Return the result of running canonicalize a protocol given strippedValue.
    return canonicalize_protocol(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init and the password, hostname
// twins: the pattern is kept as written, an address is canonicalised.
Canonical process_for_init(std::string_view value, InitType type,
                           Canonical (*canonicalize)(std::string_view)) {
    // 1. If type is "pattern" then return value.
    if (type == InitType::Pattern) return std::string(value);
    // 2. Return the result of running canonicalize a username (password, hostname) given
    //    value.
    return canonicalize(value);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
Canonical process_port_for_init(std::string_view port_value, std::string_view protocol_value,
                                InitType type) {
    // 1. If type is "pattern" then return portValue.
    if (type == InitType::Pattern) return std::string(port_value);
    // 2. Return the result of running canonicalize a port given portValue and protocolValue.
    return canonicalize_port(port_value, protocol_value);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
Canonical process_pathname_for_init(std::string_view pathname_value,
                                    std::string_view protocol_value, InitType type) {
    // 1. If type is "pattern" then return pathnameValue.
    if (type == InitType::Pattern) return std::string(pathname_value);
    // 2. If protocolValue is a special scheme or the empty string, then return the result of
    //    running canonicalize a pathname given pathnameValue.
    if (protocol_value.empty() || url::is_special_scheme(protocol_value)) {
        return canonicalize_pathname(pathname_value);
    }
    // 3. Return the result of running canonicalize an opaque pathname given pathnameValue.
    return canonicalize_opaque_pathname(pathname_value);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
Canonical process_search_for_init(std::string_view value, InitType type) {
    // 1. Let strippedValue be the given value with a single leading U+003F (?) removed, if any.
    std::string_view stripped_value = value;
    if (!stripped_value.empty() && stripped_value.front() == '?') stripped_value.remove_prefix(1);
    // 2. If type is "pattern" then return strippedValue.
    if (type == InitType::Pattern) return std::string(stripped_value);
    // 3. Return the result of running canonicalize a search given strippedValue.
    return canonicalize_search(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
Canonical process_hash_for_init(std::string_view value, InitType type) {
    // 1. Let strippedValue be the given value with a single leading U+0023 (#) removed, if any.
    std::string_view stripped_value = value;
    if (!stripped_value.empty() && stripped_value.front() == '#') stripped_value.remove_prefix(1);
    // 2. If type is "pattern" then return strippedValue.
    if (type == InitType::Pattern) return std::string(stripped_value);
    // 3. Return the result of running canonicalize a hash given strippedValue.
    return canonicalize_hash(stripped_value);
}

// Stores a processed member, or passes its error on.
#define OVRA_SET_OR_FAIL(slot, expression)      \
    do {                                        \
        auto processed_ = (expression);         \
        OVRA_RETURN_IF_ERROR(processed_);       \
        (slot) = std::move(processed_).value(); \
    } while (false)

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
// The eight component arguments are given as `defaults`.
Result<UrlPatternInit, PatternError> process_a_url_pattern_init(const UrlPatternInit& init,
                                                                InitType type,
                                                                const UrlPatternInit& defaults) {
    // 1. Let result be the result of creating a new URLPatternInit.
    // 2.-9. If protocol (username, ..., hash) is not null, set result[...] to it.
    UrlPatternInit result = defaults;
    result.base_url.reset();
    // 10. Let baseURL be null.
    std::optional<url::Url> base_url;
    // 11. If init["baseURL"] exists:
    if (init.base_url) {
        // 1. Set baseURL to the result of running the basic URL parser on init["baseURL"].
        auto parsed = url::basic_parse(*init.base_url);
        // 2. If baseURL is failure, then throw a TypeError.
        if (!parsed) return fail(type_error(PatternErrorKind::BaseUrl, "invalid base URL"));
        base_url = std::move(parsed).value();
        const url::Url& base = *base_url;
        // 3. If init["protocol"] does not exist, then set result["protocol"] to the result of
        //    processing a base URL string given baseURL's scheme and type.
        if (!init.protocol) result.protocol = process_a_base_url_string(base.scheme, type);
        // 4. If type is not "pattern" and init contains none of "protocol", "hostname", "port"
        //    and "username", then set result["username"] to the result of processing a base
        //    URL string given baseURL's username and type.
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
            !init.username) {
            result.username = process_a_base_url_string(base.username, type);
        }
        // 5. If type is not "pattern" and init contains none of "protocol", "hostname",
        //    "port", "username" and "password", then set result["password"] to the result of
        //    processing a base URL string given baseURL's password and type.
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
            !init.username && !init.password) {
            result.password = process_a_base_url_string(base.password, type);
        }
        // 6. If init contains neither "protocol" nor "hostname", then:
        if (!init.protocol && !init.hostname) {
            // 1. Let baseHost be the empty string.
            // 2. If baseURL's host is not null, then set baseHost to its serialization.
            const std::string base_host = base.host ? base.host->serialize() : std::string();
            // 3. Set result["hostname"] to the result of processing a base URL string given
            //    baseHost and type.
            result.hostname = process_a_base_url_string(base_host, type);
        }
        // 7. If init contains none of "protocol", "hostname", and "port", then:
        if (!init.protocol && !init.hostname && !init.port) {
            // 1. If baseURL's port is null, then set result["port"] to the empty string.
            // 2. Otherwise, set result["port"] to baseURL's port, serialized.
            result.port = base.port ? std::to_string(*base.port) : std::string();
        }
        // 8. If init contains none of "protocol", "hostname", "port", and "pathname", then set
        //    result["pathname"] to the result of processing a base URL string given the result
        //    of URL path serializing baseURL and type.
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = process_a_base_url_string(base.serialize_path(), type);
        }
        // 9. If init contains none of "protocol", "hostname", "port", "pathname", and
        //    "search", then:
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            // 1. Let baseQuery be baseURL's query.
            // 2. If baseQuery is null, then set baseQuery to the empty string.
            // 3. Set result["search"] to the result of processing a base URL string given
            //    baseQuery and type.
            result.search = process_a_base_url_string(base.query.value_or(""), type);
        }
        // 10. If init contains none of "protocol", "hostname", "port", "pathname", "search",
        //     and "hash", then:
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
            !init.hash) {
            // 1. Let baseFragment be baseURL's fragment.
            // 2. If baseFragment is null, then set baseFragment to the empty string.
            // 3. Set result["hash"] to the result of processing a base URL string given
            //    baseFragment and type.
            result.hash = process_a_base_url_string(base.fragment.value_or(""), type);
        }
    }
    // 12. If init["protocol"] exists, then set result["protocol"] to the result of process
    //     protocol for init given init["protocol"] and type.
    if (init.protocol)
        OVRA_SET_OR_FAIL(result.protocol, process_protocol_for_init(*init.protocol, type));
    // 13. If init["username"] exists, then set result["username"] to the result of process
    //     username for init given init["username"] and type.
    if (init.username) {
        OVRA_SET_OR_FAIL(result.username,
                         process_for_init(*init.username, type, canonicalize_username));
    }
    // 14. If init["password"] exists, then set result["password"] to the result of process
    //     password for init given init["password"] and type.
    if (init.password) {
        OVRA_SET_OR_FAIL(result.password,
                         process_for_init(*init.password, type, canonicalize_password));
    }
    // 15. If init["hostname"] exists, then set result["hostname"] to the result of process
    //     hostname for init given init["hostname"] and type.
    if (init.hostname) {
        OVRA_SET_OR_FAIL(result.hostname,
                         process_for_init(*init.hostname, type, canonicalize_hostname));
    }
    // 16. Let resultProtocolString be result["protocol"] if it exists; otherwise the empty
    //     string.
    const std::string result_protocol_string = result.protocol.value_or("");
    // 17. If init["port"] exists, then set result["port"] to the result of process port for
    //     init given init["port"], resultProtocolString, and type.
    if (init.port) {
        OVRA_SET_OR_FAIL(result.port,
                         process_port_for_init(*init.port, result_protocol_string, type));
    }
    // 18. If init["pathname"] exists:
    if (init.pathname) {
        // 1. Set result["pathname"] to init["pathname"].
        std::string pathname = *init.pathname;
        // 2. If the following are all true: baseURL is not null; baseURL does not have an
        //    opaque path; and the result of running is an absolute pathname given
        //    result["pathname"] and type is false, then:
        if (base_url && !base_url->has_opaque_path() && !is_an_absolute_pathname(pathname, type)) {
            // 1. Let baseURLPath be the result of running process a base URL string given the
            //    result of URL path serializing baseURL and type.
            const std::string base_url_path =
                process_a_base_url_string(base_url->serialize_path(), type);
            // 2. Let slash index be the index of the last U+002F (/) code point found in
            //    baseURLPath, or null if there are no instances of the code point.
            const std::size_t slash_index = base_url_path.rfind('/');
            // 3. If slash index is not null:
            if (slash_index != std::string::npos) {
                // 1. Let new pathname be the code point substring from 0 to slash index + 1
                //    within baseURLPath.
                std::string new_pathname = base_url_path.substr(0, slash_index + 1);
                // 2. Append result["pathname"] to the end of new pathname.
                new_pathname += pathname;
                // 3. Set result["pathname"] to new pathname.
                pathname = std::move(new_pathname);
            }
        }
        // 3. Set result["pathname"] to the result of process pathname for init given
        //    result["pathname"], resultProtocolString, and type.
        OVRA_SET_OR_FAIL(result.pathname,
                         process_pathname_for_init(pathname, result_protocol_string, type));
    }
    // 19. If init["search"] exists then set result["search"] to the result of process search
    //     for init given init["search"] and type.
    if (init.search) OVRA_SET_OR_FAIL(result.search, process_search_for_init(*init.search, type));
    // 20. If init["hash"] exists then set result["hash"] to the result of process hash for
    //     init given init["hash"] and type.
    if (init.hash) OVRA_SET_OR_FAIL(result.hash, process_hash_for_init(*init.hash, type));
    // 21. Return result.
    return result;
}

#undef OVRA_SET_OR_FAIL

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
    // 1. If input's code point length is less than 2, then return false.
    if (input.size() < 2) return false;
    // 2. Let input code points be input interpreted as a list of code points.
    // 3. If input code points[0] is U+005B ([), then return true.
    if (input[0] == '[') return true;
    // 4. If input code points[0] is U+007B ({) and input code points[1] is U+005B ([), then
    //    return true.
    if (input[0] == '{' && input[1] == '[') return true;
    // 5. If input code points[0] is U+005C (\) and input code points[1] is U+005B ([), then
    //    return true.
    if (input[0] == '\\' && input[1] == '[') return true;
    // 6. Return false.
    return false;
}

Canonical canonicalize_port_without_protocol(std::string_view value) {
    return canonicalize_port(value);
}

// https://urlpattern.spec.whatwg.org/#create-a-component-match-result
ComponentResult create_a_component_match_result(const Component& component, std::string input,
                                                std::vector<std::optional<std::string>> groups_in) {
    // 1. Let result be a new URLPatternComponentResult.
    ComponentResult result;
    // 2. Set result["input"] to input.
    result.input = std::move(input);
    // 3. Let groups be a record<USVString, (USVString or undefined)>.
    // 4. Let index be 1.
    // 5. While index is less than Get(execResult, "length"):
    for (std::size_t index = 0; index < groups_in.size(); ++index) {
        // 1. Let name be component's group name list[index − 1].
        // 2. Let value be Get(execResult, ToString(index)).
        // 3. Set groups[name] to value.
        result.groups.emplace_back(component.group_name_list[index], std::move(groups_in[index]));
    }
    // 6. Set result["groups"] to groups.
    // 7. Return result.
    return result;
}

}  // namespace

std::optional<std::string> ComponentResult::group(std::string_view name) const {
    for (const auto& [group_name, value] : groups) {
        if (group_name == name) return value;
    }
    return std::nullopt;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, input a string.
Result<UrlPattern, PatternError> UrlPattern::create(std::string_view constructor_string,
                                                    std::optional<std::string_view> base_url,
                                                    Options options) {
    // 1. Let init be null.
    // 2. If input is a scalar value string then:
    //    1. Set init to the result of running parse a constructor string given input.
    auto init = parse_constructor_string(constructor_string);
    OVRA_RETURN_IF_ERROR(init);
    //    2. If baseURL is null and init["protocol"] does not exist, then throw a TypeError.
    if (!base_url && !init->protocol) {
        return fail(
            type_error(PatternErrorKind::MissingBaseUrl, "a relative pattern needs a base URL"));
    }
    //    3. If baseURL is not null, set init["baseURL"] to baseURL.
    if (base_url) init->base_url = std::string(*base_url);
    return create_from_init(*init, options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, input a URLPatternInit.
Result<UrlPattern, PatternError> UrlPattern::create(const UrlPatternInit& init, Options options) {
    // 3. Otherwise:
    //    1. Assert: input is a URLPatternInit.
    //    2. If baseURL is not null, then throw a TypeError. (No base argument exists here.)
    //    3. Set init to input.
    return create_from_init(init, options);
}

Result<UrlPattern, PatternError> UrlPattern::create_from_init(const UrlPatternInit& init,
                                                              Options options) {
    // 4. Let processedInit be the result of process a URLPatternInit given init, "pattern",
    //    null, null, null, null, null, null, null, and null.
    auto processed = process_a_url_pattern_init(init, InitType::Pattern, UrlPatternInit{});
    OVRA_RETURN_IF_ERROR(processed);
    UrlPatternInit& processed_init = *processed;
    // 5. For each componentName of « "protocol", "username", "password", "hostname", "port",
    //    "pathname", "search", "hash" »: if processedInit[componentName] does not exist, then
    //    set processedInit[componentName] to "*".
    for (auto* member : {&processed_init.protocol, &processed_init.username,
                         &processed_init.password, &processed_init.hostname, &processed_init.port,
                         &processed_init.pathname, &processed_init.search, &processed_init.hash}) {
        if (!*member) *member = "*";
    }
    // 6. If processedInit["protocol"] is a special scheme and processedInit["port"] is a
    //    string which represents its corresponding default port in radix-10 using ASCII digits
    //    then set processedInit["port"] to the empty string.
    if (url::is_special_scheme(*processed_init.protocol)) {
        const auto port = url::default_port(*processed_init.protocol);
        if (port && *processed_init.port == std::to_string(*port)) processed_init.port = "";
    }
    // 7. Let urlPattern be a new URL pattern.
    UrlPattern url_pattern;
    auto compile = [](Component& slot, const std::string& input, const EncodingCallback& callback,
                      const ParseOptions& parse_options) -> Result<void, PatternError> {
        return compile_component(input, callback, parse_options)
            .transform([&](Component component) { slot = std::move(component); });
    };
    // 8. Set urlPattern's protocol component to the result of compiling a component given
    //    processedInit["protocol"], canonicalize a protocol, and default options.
    OVRA_RETURN_IF_ERROR(compile(url_pattern.protocol_, *processed_init.protocol,
                                 canonicalize_protocol, default_options()));
    // 9. Set urlPattern's username component ... canonicalize a username, default options.
    OVRA_RETURN_IF_ERROR(compile(url_pattern.username_, *processed_init.username,
                                 canonicalize_username, default_options()));
    // 10. Set urlPattern's password component ... canonicalize a password, default options.
    OVRA_RETURN_IF_ERROR(compile(url_pattern.password_, *processed_init.password,
                                 canonicalize_password, default_options()));
    // 11. If the result running hostname pattern is an IPv6 address given
    //     processedInit["hostname"] is true, then set urlPattern's hostname component to the
    //     result of compiling a component given processedInit["hostname"], canonicalize an
    //     IPv6 hostname, and hostname options.
    if (hostname_pattern_is_an_ipv6_address(*processed_init.hostname)) {
        OVRA_RETURN_IF_ERROR(compile(url_pattern.hostname_, *processed_init.hostname,
                                     canonicalize_ipv6_hostname, hostname_options()));
    }
    // 12. Otherwise, set urlPattern's hostname component to the result of compiling a
    //     component given processedInit["hostname"], canonicalize a hostname, and hostname
    //     options.
    else {
        OVRA_RETURN_IF_ERROR(compile(url_pattern.hostname_, *processed_init.hostname,
                                     canonicalize_hostname, hostname_options()));
    }
    // 13. Set urlPattern's port component to the result of compiling a component given
    //     processedInit["port"], canonicalize a port, and default options.
    OVRA_RETURN_IF_ERROR(compile(url_pattern.port_, *processed_init.port,
                                 canonicalize_port_without_protocol, default_options()));
    // 14. Let compileOptions be a copy of the default options with the ignore case property
    //     set to options["ignoreCase"].
    ParseOptions compile_options = default_options();
    compile_options.ignore_case = options.ignore_case;
    // 15. If the result of running protocol component matches a special scheme given
    //     urlPattern's protocol component is true, then:
    if (protocol_component_matches_a_special_scheme(url_pattern.protocol_)) {
        // 1. Let pathCompileOptions be copy of the pathname options with the ignore case
        //    property set to options["ignoreCase"].
        ParseOptions path_compile_options = pathname_options();
        path_compile_options.ignore_case = options.ignore_case;
        // 2. Set urlPattern's pathname component to the result of compiling a component given
        //    processedInit["pathname"], canonicalize a pathname, and pathCompileOptions.
        OVRA_RETURN_IF_ERROR(compile(url_pattern.pathname_, *processed_init.pathname,
                                     canonicalize_pathname, path_compile_options));
    }
    // 16. Otherwise set urlPattern's pathname component to the result of compiling a component
    //     given processedInit["pathname"], canonicalize an opaque pathname, and compileOptions.
    else {
        OVRA_RETURN_IF_ERROR(compile(url_pattern.pathname_, *processed_init.pathname,
                                     canonicalize_opaque_pathname, compile_options));
    }
    // 17. Set urlPattern's search component to the result of compiling a component given
    //     processedInit["search"], canonicalize a search, and compileOptions.
    OVRA_RETURN_IF_ERROR(
        compile(url_pattern.search_, *processed_init.search, canonicalize_search, compile_options));
    // 18. Set urlPattern's hash component to the result of compiling a component given
    //     processedInit["hash"], canonicalize a hash, and compileOptions.
    OVRA_RETURN_IF_ERROR(
        compile(url_pattern.hash_, *processed_init.hash, canonicalize_hash, compile_options));
    // 19. Return urlPattern.
    return url_pattern;
}

namespace detail {

// The component strings that the match steps compare, with the standard's "inputs" list.
struct MatchInputs {
    std::vector<UrlPatternInput> inputs;
    std::string protocol, username, password, hostname, port, pathname, search, hash;
};

}  // namespace detail

bool UrlPattern::has_regexp_groups() const {
    return protocol_.has_regexp_groups || username_.has_regexp_groups ||
           password_.has_regexp_groups || hostname_.has_regexp_groups || port_.has_regexp_groups ||
           pathname_.has_regexp_groups || search_.has_regexp_groups || hash_.has_regexp_groups;
}

namespace {

// https://urlpattern.spec.whatwg.org/#url-pattern-match, the steps that turn a string input
// (and optional base URL string) into component strings. Nothing where the standard returns
// null.
std::optional<detail::MatchInputs> inputs_from_string(
    std::string_view input, std::optional<std::string_view> base_url_string) {
    detail::MatchInputs result;
    // 10.-11. Append input to inputs.
    result.inputs.emplace_back(std::string(input));
    // 13. Otherwise:
    //     1. Let url be input.
    //     2. If input is a USVString:
    //        1. Let baseURL be null.
    std::optional<url::Url> base_url;
    //        2. If baseURLString was given, then:
    if (base_url_string) {
        // 1. Set baseURL to the result of running the basic URL parser on baseURLString.
        auto parsed = url::basic_parse(*base_url_string);
        // 2. If baseURL is failure, return null.
        if (!parsed) return std::nullopt;
        base_url = std::move(parsed).value();
        // 3. Append baseURLString to inputs.
        result.inputs.emplace_back(std::string(*base_url_string));
    }
    //        3. Set url to the result of running the basic URL parser on input with baseURL.
    auto url = url::basic_parse(input, base_url ? &*base_url : nullptr);
    //        4. If url is failure, return null.
    if (!url) return std::nullopt;
    //     3. Assert: url is a URL.
    //     4. Set protocol to url's scheme.
    result.protocol = url->scheme;
    //     5. Set username to url's username.
    result.username = url->username;
    //     6. Set password to url's password.
    result.password = url->password;
    //     7. Set hostname to url's host, serialized, or the empty string if the value is null.
    result.hostname = url->host ? url->host->serialize() : std::string();
    //     8. Set port to url's port, serialized, or the empty string if the value is null.
    result.port = url->port ? std::to_string(*url->port) : std::string();
    //     9. Set pathname to the result of URL path serializing url.
    result.pathname = url->serialize_path();
    //     10. Set search to url's query or the empty string if the value is null.
    result.search = url->query.value_or("");
    //     11. Set hash to url's fragment or the empty string if the value is null.
    result.hash = url->fragment.value_or("");
    return result;
}

std::optional<detail::MatchInputs> inputs_from_init(const UrlPatternInit& input) {
    detail::MatchInputs result;
    // 10.-11. Append input to inputs.
    result.inputs.emplace_back(input);
    // 12. If input is a URLPatternInit then:
    //     1. If baseURLString was given, throw a TypeError. (No such argument here.)
    //     2. Let applyResult be the result of process a URLPatternInit given input, "url",
    //        protocol, username, password, hostname, port, pathname, search, and hash (all the
    //        empty string). If this throws an exception, catch it, and return null.
    UrlPatternInit empty;
    empty.protocol = empty.username = empty.password = empty.hostname = empty.port =
        empty.pathname = empty.search = empty.hash = std::string();
    auto apply_result = process_a_url_pattern_init(input, InitType::Url, empty);
    if (!apply_result) return std::nullopt;
    //     3.-10. Set protocol ... hash to applyResult's members.
    result.protocol = apply_result->protocol.value_or("");
    result.username = apply_result->username.value_or("");
    result.password = apply_result->password.value_or("");
    result.hostname = apply_result->hostname.value_or("");
    result.port = apply_result->port.value_or("");
    result.pathname = apply_result->pathname.value_or("");
    result.search = apply_result->search.value_or("");
    result.hash = apply_result->hash.value_or("");
    return result;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#url-pattern-match, from the regular expression steps on.
std::optional<UrlPatternResult> UrlPattern::match(const detail::MatchInputs& inputs,
                                                  bool want_result) const {
    const std::pair<const Component*, const std::string*> components[] = {
        {&protocol_, &inputs.protocol}, {&username_, &inputs.username},
        {&password_, &inputs.password}, {&hostname_, &inputs.hostname},
        {&port_, &inputs.port},         {&pathname_, &inputs.pathname},
        {&search_, &inputs.search},     {&hash_, &inputs.hash},
    };
    if (!want_result) {
        // test() needs only whether every expression matches, which RE2 answers without
        // extracting groups.
        for (const auto& [component, value] : components) {
            if (!test_component(*component, *value)) return std::nullopt;
        }
        return UrlPatternResult{};
    }
    // 14.-21. Let protocolExecResult ... hashExecResult be RegExpBuiltinExec(component's
    //     regular expression, component string); if any is null then return null.
    std::vector<std::vector<std::optional<std::string>>> exec_results;
    for (const auto& [component, value] : components) {
        auto exec_result = exec_component(*component, *value);
        if (!exec_result) return std::nullopt;
        exec_results.push_back(std::move(*exec_result));
    }
    // 22. Let result be a new URLPatternResult.
    UrlPatternResult result;
    // 23. Set result["inputs"] to inputs.
    result.inputs = inputs.inputs;
    // 24.-31. Set each component's entry to the result of creating a component match result
    //     given the component, its string, and its exec result.
    ComponentResult* slots[] = {&result.protocol, &result.username, &result.password,
                                &result.hostname, &result.port,     &result.pathname,
                                &result.search,   &result.hash};
    for (std::size_t i = 0; i < 8; ++i) {
        *slots[i] = create_a_component_match_result(*components[i].first, *components[i].second,
                                                    std::move(exec_results[i]));
    }
    // 32. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-test
bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
    // 1. Let result be the result of match given this's associated URL pattern, input, and
    //    baseURL if given.  2. If result is null, return false.  3. Return true.
    auto inputs = inputs_from_string(input, base_url);
    return inputs && match(*inputs, false).has_value();
}

bool UrlPattern::test(const UrlPatternInit& input) const {
    auto inputs = inputs_from_init(input);
    return inputs && match(*inputs, false).has_value();
}

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
    auto inputs = inputs_from_string(input, base_url);
    if (!inputs) return std::nullopt;
    return match(*inputs, true);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    auto inputs = inputs_from_init(input);
    if (!inputs) return std::nullopt;
    return match(*inputs, true);
}

Result<std::shared_ptr<const UrlPattern>, PatternError> parse_origin_pattern(
    std::string_view text) {
    // 1. Parse the text as a constructor string with no base address; on failure return the
    //    error (a pattern without a protocol cannot stand without a base address).
    auto init = parse_constructor_string(text);
    OVRA_RETURN_IF_ERROR(init);
    if (!init->protocol)
        return fail(
            type_error(PatternErrorKind::MissingBaseUrl, "a relative pattern needs a base URL"));
    // emplace rather than `= "*"`: GCC 12 reports a false -Wrestrict on that assignment at -O3.
    // 2. If the search part is missing or empty, set it to "*".
    if (!init->search || init->search->empty()) init->search.emplace("*");
    // 3. If the hash part is missing or empty, set it to "*".
    if (!init->hash || init->hash->empty()) init->hash.emplace("*");
    // 4. If the path part is missing, empty or exactly "/", set it to "*".
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
        init->pathname.emplace("*");
    // 5. Compile the pattern from these parts; on failure return the error.
    // 6. Return the compiled pattern, shared.
    return UrlPattern::create(*init).transform(
        [](UrlPattern pattern) { return std::make_shared<const UrlPattern>(std::move(pattern)); });
}

}  // namespace ovra::url_pattern
