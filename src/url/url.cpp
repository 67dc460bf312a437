#include "url/url.hpp"

#include "common/ascii.hpp"
#include "common/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "url/percent_encoding.hpp"

namespace ovra::url {

namespace {

// The parser's failure texts. They never quote the input.
constexpr const char* kInvalidScheme = "invalid URL: invalid scheme";
constexpr const char* kRelativeWithoutBase = "invalid URL: relative URL without a base";
constexpr const char* kEmptyHost = "invalid URL: empty host";
constexpr const char* kInvalidPort = "invalid URL: invalid port number";
constexpr const char* kPortOutOfRange = "invalid URL: port number out of range";
constexpr const char* kUnexpectedPort = "invalid URL: a port is not allowed here";
constexpr const char* kOpaquePath = "invalid URL: operation needs a hierarchical path";

Failure<UrlError> error(UrlErrorKind kind, const char* message) {
    return fail(UrlError{kind, message});
}

// Stands for the Standard's EOF code point; no scalar value is this large.
constexpr char32_t kEof = 0xFFFFFFFF;

// https://url.spec.whatwg.org/#windows-drive-letter
template <class Text>
bool is_windows_drive_letter(const Text& s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
    // its length is greater than or equal to 2; its first two code points are a Windows drive
    // letter; its length is 2 or its third code point is "/", "\", "?" or "#".
    // Byte-wise: the first two code points must be ASCII, so two bytes are two code points.
    if (s.size() < 2 || !is_ascii_alpha(static_cast<unsigned char>(s[0])) ||
        (s[1] != ':' && s[1] != '|')) {
        return false;
    }
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equal_ignoring_ascii_case(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equal_ignoring_ascii_case(s, ".%2e") ||
           equal_ignoring_ascii_case(s, "%2e.") || equal_ignoring_ascii_case(s, "%2e%2e");
}

std::vector<std::string>* list_path(Url& url) {
    return std::get_if<std::vector<std::string>>(&url.path);
}

// https://url.spec.whatwg.org/#special-scheme, read once whenever url's scheme is set, so that
// no step compares the scheme's text again.
enum class SchemeKind : std::uint8_t { NotSpecial, Ftp, File, Http, Https, Ws, Wss };

SchemeKind scheme_kind(std::string_view scheme) {
    switch (scheme.size()) {
        case 2:
            if (scheme == "ws") return SchemeKind::Ws;
            break;
        case 3:
            if (scheme == "ftp") return SchemeKind::Ftp;
            if (scheme == "wss") return SchemeKind::Wss;
            break;
        case 4:
            if (scheme == "http") return SchemeKind::Http;
            if (scheme == "file") return SchemeKind::File;
            break;
        case 5:
            if (scheme == "https") return SchemeKind::Https;
            break;
        default:
            break;
    }
    return SchemeKind::NotSpecial;
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(SchemeKind kind) {
    switch (kind) {
        case SchemeKind::Ftp:
            return 21;
        case SchemeKind::Http:
        case SchemeKind::Ws:
            return 80;
        case SchemeKind::Https:
        case SchemeKind::Wss:
            return 443;
        default:
            return std::nullopt;
    }
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(Url& url, bool is_file) {
    // 1. Assert: url does not have an opaque path. 2. Let path be url's path.
    auto* path = list_path(url);
    if (path == nullptr) return;
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
    //    letter, then return.
    if (is_file && path->size() == 1 && is_normalized_windows_drive_letter(path->front())) {
        return;
    }
    // 4. Remove path's last item, if any.
    if (!path->empty()) path->pop_back();
}

bool is_c0_control_or_space(unsigned char c) {
    return c <= 0x20;
}
bool is_ascii_tab_or_newline(unsigned char c) {
    return c == 0x09 || c == 0x0A || c == 0x0D;
}

// Whether `input` holds an ASCII tab or newline or ill-formed UTF-8, the only reasons to copy
// it before parsing. Eight bytes at a time while none is below 0x0E or above 0x7F.
bool needs_cleaning(std::string_view input) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const std::size_t size = input.size();
    std::size_t i = 0;
    while (i < size) {
        while (i + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, input.data() + i, 8);
            if ((((word - kOnes * 0x0E) | word) & kHighBits) != 0) break;
            i += 8;
        }
        if (i >= size) break;
        const auto byte = static_cast<unsigned char>(input[i]);
        if (byte < 0x80) {
            if (is_ascii_tab_or_newline(byte)) return true;
            ++i;
        } else {
            char32_t code_point = 0;
            if (!utf8_decode_one(input, i, code_point)) return true;
        }
    }
    return false;
}

// The input without ASCII tab or newline, and with each ill-formed UTF-8 sequence replaced by
// U+FFFD as the UTF-8 decoder does: the scalar value string that the parser is given.
std::string cleaned_input(std::string_view input) {
    std::string out = utf8_scrub(input);
    std::erase_if(out,
                  [](char c) { return is_ascii_tab_or_newline(static_cast<unsigned char>(c)); });
    return out;
}

// The bytes at which the runs of the authority, host and path states stop, as bits, so that a
// run is scanned with one table look-up a byte whatever the url's kind.
enum StopBit : std::uint8_t {
    kStopSlash = 1,         // "/"
    kStopBackslash = 2,     // "\", a stop where url is special
    kStopQueryOrHash = 4,   // "?" and "#"
    kStopColon = 8,         // ":", the port's start in the host state
    kStopBracket = 16,      // "[" and "]"
    kStopPathEncoded = 32,  // a byte that the path percent-encode set holds
};

constexpr std::array<std::uint8_t, 256> make_stops() {
    std::array<std::uint8_t, 256> stops{};
    stops['/'] |= kStopSlash;
    stops['\\'] |= kStopBackslash;
    stops['?'] |= kStopQueryOrHash;
    stops['#'] |= kStopQueryOrHash;
    stops[':'] |= kStopColon;
    stops['['] |= kStopBracket;
    stops[']'] |= kStopBracket;
    for (int b = 0; b < 256; ++b) {
        if (encode_table(EncodeSet::Path)[b]) stops[b] |= kStopPathEncoded;
    }
    return stops;
}

constexpr std::array<std::uint8_t, 256> kStops = make_stops();

// ASCII alphanumeric, "+", "-" and ".": what the scheme state appends.
constexpr std::array<bool, 256> make_scheme_code_points() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 128; ++c) {
        table[c] =
            is_ascii_alphanumeric(static_cast<char32_t>(c)) || c == '+' || c == '-' || c == '.';
    }
    return table;
}

constexpr std::array<bool, 256> kSchemeCodePoints = make_scheme_code_points();

bool is_scheme_code_point(unsigned char c) {
    return kSchemeCodePoints[c];
}

// https://url.spec.whatwg.org/#concept-basic-url-parser
// The Standard's "url is given" holds exactly when a state override is given here.
//
// NOTE: the parser walks the UTF-8 bytes of input rather than its code points. Every test
// that a state makes is against an ASCII code point, a multi-byte sequence is never split
// (each of its bytes is above 0x7F, so every state treats them alike), and percent-encoding
// is byte-wise anyway; so a byte step behaves as the Standard's code point step. Where a
// state would only append code points until a code point it acts on, it takes the whole run
// at once (marked "the run at once"); the result is the same, and the steps stay in order.
Result<void, UrlError> run_basic_parser(std::string_view raw_input, const Url* base, Url& url,
                                        std::optional<State> state_override) {
    const bool has_override = state_override.has_value();

    // 1. If url is not given: set url to a new URL (the caller did), and remove any leading and
    //    trailing C0 control or space from input (a validation error if there are any).
    // (All of them are ASCII bytes, so trimming the bytes is exact.)
    std::string_view input = raw_input;
    if (!has_override) {
        std::size_t begin = 0;
        std::size_t end = input.size();
        while (begin < end && is_c0_control_or_space(input[begin])) ++begin;
        while (end > begin && is_c0_control_or_space(input[end - 1])) --end;
        input = input.substr(begin, end - begin);
    }
    // 2. If input contains any ASCII tab or newline, invalid-URL-unit validation error.
    // 3. Remove all ASCII tab or newline from input.
    // The input is a scalar value string: ill-formed UTF-8 becomes U+FFFD. Only an input that
    // needs either change is copied.
    std::string cleaned;
    if (needs_cleaning(input)) {
        cleaned = cleaned_input(input);
        input = cleaned;
    }

    // 4. Let state be state override if given, or scheme start state otherwise.
    State state = state_override.value_or(State::SchemeStart);
    // 5. Set encoding to UTF-8 (the only encoding here).
    // 6. Let buffer be the empty string (of UTF-8 bytes).
    std::string buffer;
    // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // 8. Let pointer be a pointer for input.
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    std::ptrdiff_t pointer = 0;
    const auto at = [&](std::ptrdiff_t p) -> char32_t {
        return static_cast<std::size_t>(p) < input.size() ? static_cast<unsigned char>(input[p])
                                                          : kEof;
    };
    // The bytes from `from` up to the end of input.
    const auto rest = [&](std::ptrdiff_t from) { return input.substr(from); };

    // url's scheme, read whenever it is set.
    SchemeKind kind = scheme_kind(url.scheme);
    const auto set_scheme = [&](std::string_view scheme) {
        url.scheme = scheme;
        kind = scheme_kind(url.scheme);
    };

    // 9. Keep running the following state machine by switching on state. If after a run
    //    pointer points to the EOF code point, go to the next step. Otherwise, increase pointer
    //    by 1 and continue with the state machine.
    for (;;) {
        const char32_t c = at(pointer);
        const bool special = kind != SchemeKind::NotSpecial;
        const bool is_file = kind == SchemeKind::File;
        switch (state) {
            // https://url.spec.whatwg.org/#scheme-start-state
            case State::SchemeStart:
                // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to
                //    scheme state.
                if (is_ascii_alpha(c)) {
                    buffer.push_back(static_cast<char>(ascii_lower(c)));
                    state = State::Scheme;
                } else if (!has_override) {
                    // 2. Otherwise, if state override is not given, set state to no scheme
                    //    state and decrease pointer by 1.
                    state = State::NoScheme;
                    --pointer;
                } else {
                    // 3. Otherwise, return failure.
                    return error(UrlErrorKind::SchemeInvalid, kInvalidScheme);
                }
                break;

            // https://url.spec.whatwg.org/#scheme-state
            case State::Scheme:
                // 1. If c is an ASCII alphanumeric, "+", "-", or ".", append c, lowercased, to
                //    buffer (the run at once).
                if (c != kEof && is_scheme_code_point(static_cast<unsigned char>(c))) {
                    const auto start = static_cast<std::size_t>(pointer);
                    std::size_t end = start + 1;
                    while (end < input.size() && is_scheme_code_point(input[end])) ++end;
                    const std::size_t old_size = buffer.size();
                    buffer.append(input.substr(start, end - start));
                    for (std::size_t i = old_size; i < buffer.size(); ++i) {
                        buffer[i] = ascii_lower(buffer[i]);
                    }
                    pointer = static_cast<std::ptrdiff_t>(end) - 1;
                } else if (c == ':') {
                    // 2. Otherwise, if c is U+003A (:), then:
                    const SchemeKind buffer_kind = scheme_kind(buffer);
                    // 2.1. If state override is given, then:
                    if (has_override) {
                        const bool buffer_special = buffer_kind != SchemeKind::NotSpecial;
                        // 2.1.1. If url's scheme is special and buffer is not, then return.
                        if (special && !buffer_special) return Ok{};
                        // 2.1.2. If url's scheme is not special and buffer is, then return.
                        if (!special && buffer_special) return Ok{};
                        // 2.1.3. If url includes credentials or has a non-null port, and
                        //        buffer is "file", then return.
                        if ((url.includes_credentials() || url.port) &&
                            buffer_kind == SchemeKind::File) {
                            return Ok{};
                        }
                        // 2.1.4. If url's scheme is "file" and its host is an empty host, then
                        //        return.
                        if (is_file && url.host && url.host->is_empty()) return Ok{};
                    }
                    // 2.2. Set url's scheme to buffer.
                    url.scheme = buffer;
                    kind = buffer_kind;
                    // 2.3. If state override is given, then: if url's port is url's scheme's
                    //      default port, then set url's port to null; return.
                    if (has_override) {
                        if (url.port && url.port == default_port(kind)) url.port.reset();
                        return Ok{};
                    }
                    // 2.4. Set buffer to the empty string.
                    buffer.clear();
                    if (kind == SchemeKind::File) {
                        // 2.5. If url's scheme is "file": set state to file state.
                        state = State::File;
                    } else if (kind != SchemeKind::NotSpecial && base != nullptr &&
                               base->scheme == url.scheme) {
                        // 2.6. Otherwise, if url is special, base is non-null, and base's
                        //      scheme is url's scheme: assert base is special; set state to
                        //      special relative or authority state.
                        state = State::SpecialRelativeOrAuthority;
                    } else if (kind != SchemeKind::NotSpecial) {
                        // 2.7. Otherwise, if url is special, set state to special authority
                        //      slashes state.
                        state = State::SpecialAuthoritySlashes;
                    } else if (at(pointer + 1) == '/') {
                        // 2.8. Otherwise, if remaining starts with an U+002F (/), set state to
                        //      path or authority state and increase pointer by 1.
                        state = State::PathOrAuthority;
                        ++pointer;
                    } else {
                        // 2.9. Otherwise, set url's path to the empty string and set state to
                        //      opaque path state.
                        url.path = std::string();
                        state = State::OpaquePath;
                    }
                } else if (!has_override) {
                    // 3. Otherwise, if state override is not given, set buffer to the empty
                    //    string, state to no scheme state, and start over (from the first code
                    //    point in input).
                    buffer.clear();
                    state = State::NoScheme;
                    pointer = -1;
                } else {
                    // 4. Otherwise, return failure.
                    return error(UrlErrorKind::SchemeInvalid, kInvalidScheme);
                }
                break;

            // https://url.spec.whatwg.org/#no-scheme-state
            case State::NoScheme:
                // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
                //    missing-scheme-non-relative-URL validation error, return failure.
                if (base == nullptr || (base->has_opaque_path() && c != '#')) {
                    return error(UrlErrorKind::MissingSchemeNonRelativeUrl, kRelativeWithoutBase);
                }
                if (base->has_opaque_path() && c == '#') {
                    // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's
                    //    scheme, path and query to base's, url's fragment to the empty string,
                    //    and set state to fragment state.
                    set_scheme(base->scheme);
                    url.path = base->path;
                    url.query = base->query;
                    url.fragment = std::string();
                    state = State::Fragment;
                } else if (base->scheme != "file") {
                    // 3. Otherwise, if base's scheme is not "file", set state to relative state
                    //    and decrease pointer by 1.
                    state = State::Relative;
                    --pointer;
                } else {
                    // 4. Otherwise, set state to file state and decrease pointer by 1.
                    state = State::File;
                    --pointer;
                }
                break;

            // https://url.spec.whatwg.org/#special-relative-or-authority-state
            case State::SpecialRelativeOrAuthority:
                // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to
                //    special authority ignore slashes state and increase pointer by 1.
                if (c == '/' && at(pointer + 1) == '/') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++pointer;
                } else {
                    // 2. Otherwise, set state to relative state and decrease pointer by 1.
                    state = State::Relative;
                    --pointer;
                }
                break;

            // https://url.spec.whatwg.org/#path-or-authority-state
            case State::PathOrAuthority:
                // 1. If c is U+002F (/), then set state to authority state.
                // 2. Otherwise, set state to path state, and decrease pointer by 1.
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --pointer;
                }
                break;

            // https://url.spec.whatwg.org/#relative-state
            case State::Relative:
                // 1. Assert: base's scheme is not "file".
                // NOTE: a state override can reach here without a base; that fails.
                if (base == nullptr)
                    return error(UrlErrorKind::MissingSchemeNonRelativeUrl, kRelativeWithoutBase);
                // 2. Set url's scheme to base's scheme.
                set_scheme(base->scheme);
                if (c == '/') {
                    // 3. If c is U+002F (/), then set state to relative slash state.
                    state = State::RelativeSlash;
                } else if (kind != SchemeKind::NotSpecial && c == '\\') {
                    // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-
                    //    solidus validation error, set state to relative slash state.
                    state = State::RelativeSlash;
                } else {
                    // 5.1. Set url's username, password, host, port, path (a clone) and query
                    //      to base's.
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        // 5.2. If c is U+003F (?), then set url's query to the empty string,
                        //      and state to query state.
                        url.query = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        // 5.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
                        //      string and state to fragment state.
                        url.fragment = std::string();
                        state = State::Fragment;
                    } else if (c != kEof) {
                        // 5.4. Otherwise, if c is not the EOF code point: set url's query to
                        //      null, shorten url's path, set state to path state and decrease
                        //      pointer by 1.
                        url.query.reset();
                        shorten_path(url, kind == SchemeKind::File);
                        state = State::Path;
                        --pointer;
                    }
                }
                break;

            // https://url.spec.whatwg.org/#relative-slash-state
            case State::RelativeSlash:
                if (special && (c == '/' || c == '\\')) {
                    // 1. If url is special and c is U+002F (/) or U+005C (\), then set state
                    //    to special authority ignore slashes state.
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    // 2. Otherwise, if c is U+002F (/), then set state to authority state.
                    state = State::Authority;
                } else {
                    // 3. Otherwise, set url's username, password, host and port to base's,
                    //    state to path state, and then, decrease pointer by 1.
                    if (base == nullptr)
                        return error(UrlErrorKind::MissingSchemeNonRelativeUrl,
                                     kRelativeWithoutBase);
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    state = State::Path;
                    --pointer;
                }
                break;

            // https://url.spec.whatwg.org/#special-authority-slashes-state
            case State::SpecialAuthoritySlashes:
                // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to
                //    special authority ignore slashes state and increase pointer by 1.
                // 2. Otherwise, set state to special authority ignore slashes state and
                //    decrease pointer by 1.
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && at(pointer + 1) == '/') {
                    ++pointer;
                } else {
                    --pointer;
                }
                break;

            // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
            case State::SpecialAuthorityIgnoreSlashes:
                // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority
                //    state and decrease pointer by 1.
                // 2. Otherwise, special-scheme-missing-following-solidus validation error.
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --pointer;
                }
                break;

            // https://url.spec.whatwg.org/#authority-state
            case State::Authority: {
                // The run at once: step 3 appends every code point before the first one that
                // step 2 acts on, and step 1 acts on each "@" among them. buffer is empty here.
                const auto start = static_cast<std::size_t>(pointer);
                const std::uint8_t stop =
                    kStopSlash | kStopQueryOrHash | (special ? kStopBackslash : 0);
                std::size_t end = start;
                while (end < input.size() &&
                       (kStops[static_cast<unsigned char>(input[end])] & stop) == 0) {
                    ++end;
                }
                const std::size_t at_offset = input.substr(start, end - start).rfind('@');
                std::size_t host_start = start;
                if (at_offset != std::string_view::npos) {
                    const std::size_t last_at = start + at_offset;
                    // 1. For each "@": 1.1. Invalid-credentials validation error. 1.2. If
                    //    atSignSeen is true, then prepend "%40" to buffer. 1.3. Set atSignSeen
                    //    to true. 1.4. For each codePoint in buffer: the first ":" while
                    //    passwordTokenSeen is false sets passwordTokenSeen and is dropped;
                    //    every other code point is UTF-8 percent-encoded with the userinfo
                    //    percent-encode set and appended to the password once
                    //    passwordTokenSeen is true, and to the username before. 1.5. Set
                    //    buffer to the empty string.
                    // Over all of them, that is: the text before the last "@" is the userinfo,
                    // split at its first ":"; an earlier "@" is in the userinfo set, so it
                    // comes out as the "%40" that step 1.2 prepends.
                    at_sign_seen = true;
                    const std::string_view userinfo = input.substr(start, last_at - start);
                    constexpr EncodeSet kUserinfoSet = EncodeSet::Userinfo;
                    const std::size_t colon =
                        password_token_seen ? std::string_view::npos : userinfo.find(':');
                    if (password_token_seen) {
                        append_utf8_percent_encoded(url.password, userinfo, kUserinfoSet);
                    } else if (colon == std::string_view::npos) {
                        append_utf8_percent_encoded(url.username, userinfo, kUserinfoSet);
                    } else {
                        password_token_seen = true;
                        append_utf8_percent_encoded(url.username, userinfo.substr(0, colon),
                                                    kUserinfoSet);
                        append_utf8_percent_encoded(url.password, userinfo.substr(colon + 1),
                                                    kUserinfoSet);
                    }
                    host_start = last_at + 1;
                }
                // 2. Otherwise, if c is the EOF code point, "/", "?", "#", or url is special
                //    and c is "\", then:
                // 2.1. If atSignSeen is true and buffer is the empty string, host-missing
                //      validation error, return failure.
                if (at_sign_seen && host_start == end)
                    return error(UrlErrorKind::HostMissing, kEmptyHost);
                // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to the
                //      empty string, and set state to host state: the next step reads the
                //      first code point after the last "@".
                pointer = static_cast<std::ptrdiff_t>(host_start) - 1;
                state = State::Host;
                break;
            }

            // https://url.spec.whatwg.org/#host-state and #hostname-state
            case State::Host:
            case State::Hostname: {
                if (has_override && is_file) {
                    // 1. If state override is given and url's scheme is "file", then decrease
                    //    pointer by 1 and set state to file host state.
                    --pointer;
                    state = State::FileHost;
                    break;
                }
                // The run at once: step 4 appends every code point before the first one that
                // steps 2 and 3 act on, tracking brackets so that ":" inside an IPv6 address
                // does not start the port. The host is parsed from the input itself; buffer is
                // empty here.
                const auto start = static_cast<std::size_t>(pointer);
                const std::uint8_t stop = kStopSlash | kStopQueryOrHash | kStopBracket |
                                          kStopColon | (special ? kStopBackslash : 0);
                std::size_t end = start;
                for (;; ++end) {
                    while (end < input.size() &&
                           (kStops[static_cast<unsigned char>(input[end])] & stop) == 0) {
                        ++end;
                    }
                    if (end == input.size()) break;
                    const char b = input[end];
                    if (b == ':' && !inside_brackets) break;
                    if (b == '[') {
                        inside_brackets = true;
                    } else if (b == ']') {
                        inside_brackets = false;
                    } else if (b != ':') {
                        break;
                    }
                }
                const std::string_view host_buffer = input.substr(start, end - start);
                pointer = static_cast<std::ptrdiff_t>(end);
                if (at(pointer) == ':') {
                    // 2. Otherwise, if c is U+003A (:) and insideBrackets is false:
                    // 2.1. If buffer is the empty string, host-missing validation error,
                    //      return failure.
                    if (host_buffer.empty()) return error(UrlErrorKind::HostMissing, kEmptyHost);
                    // 2.2. If state override is given and state override is hostname state,
                    //      then return failure.
                    if (has_override && *state_override == State::Hostname) {
                        return error(UrlErrorKind::PortNotAllowed, kUnexpectedPort);
                    }
                    // 2.3. Let host be the result of host parsing buffer with url is not
                    //      special.
                    auto host = host_parse(host_buffer, !special);
                    // 2.4. If host is failure, then return failure.
                    OVRA_RETURN_IF_ERROR(host);
                    // 2.5. Set url's host to host, buffer to the empty string, and state to
                    //      port state.
                    url.host = std::move(*host);
                    state = State::Port;
                } else {
                    // 3. Otherwise, if c is the EOF code point, "/", "?", "#", or url is
                    //    special and c is "\", then decrease pointer by 1, and:
                    --pointer;
                    // 3.1. If url is special and buffer is the empty string, host-missing
                    //      validation error, return failure.
                    if (special && host_buffer.empty())
                        return error(UrlErrorKind::HostMissing, kEmptyHost);
                    // 3.2. Otherwise, if state override is given, buffer is the empty string,
                    //      and either url includes credentials or url's port is non-null,
                    //      return failure.
                    if (has_override && host_buffer.empty() &&
                        (url.includes_credentials() || url.port)) {
                        return error(UrlErrorKind::HostMissing, kEmptyHost);
                    }
                    // 3.3. Let host be the result of host parsing buffer with url is not
                    //      special.
                    auto host = host_parse(host_buffer, !special);
                    // 3.4. If host is failure, then return failure.
                    OVRA_RETURN_IF_ERROR(host);
                    // 3.5. Set url's host to host, buffer to the empty string, and state to
                    //      path start state.
                    url.host = std::move(*host);
                    state = State::PathStart;
                    // 3.6. If state override is given, then return.
                    if (has_override) return Ok{};
                }
                break;
            }

            // https://url.spec.whatwg.org/#port-state
            case State::Port:
                if (is_ascii_digit(c)) {
                    // 1. If c is an ASCII digit, append c to buffer.
                    buffer.push_back(static_cast<char>(c));
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (special && c == '\\') || has_override) {
                    // 2. Otherwise, if c is the EOF code point, "/", "?", "#", url is special
                    //    and c is "\", or state override is given, then:
                    // 2.1. If buffer is not the empty string:
                    if (!buffer.empty()) {
                        // 2.1.1. Let port be the integer that buffer represents in radix 10.
                        // 2.1.2. If port is not a 16-bit unsigned integer, port-out-of-range
                        //        validation error, return failure.
                        std::uint32_t port = 0;
                        for (char digit : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                            if (port > 0xFFFF)
                                return error(UrlErrorKind::PortOutOfRange, kPortOutOfRange);
                        }
                        // 2.1.3. Set url's port to null, if port is url's scheme's default
                        //        port; otherwise to port.
                        if (default_port(kind) == port) {
                            url.port.reset();
                        } else {
                            url.port = static_cast<std::uint16_t>(port);
                        }
                        // 2.1.4. Set buffer to the empty string.
                        buffer.clear();
                        // 2.1.5. If state override is given, then return.
                        if (has_override) return Ok{};
                    }
                    // 2.2. If state override is given, then return failure.
                    if (has_override) return error(UrlErrorKind::PortInvalid, kInvalidPort);
                    // 2.3. Set state to path start state and decrease pointer by 1.
                    state = State::PathStart;
                    --pointer;
                } else {
                    // 3. Otherwise, port-invalid validation error, return failure.
                    return error(UrlErrorKind::PortInvalid, kInvalidPort);
                }
                break;

            // https://url.spec.whatwg.org/#file-state
            case State::File:
                // 1. Set url's scheme to "file".
                if (kind != SchemeKind::File) set_scheme("file");
                // 2. Set url's host to the empty string.
                url.host = Host{EmptyHost{}};
                if (c == '/' || c == '\\') {
                    // 3. If c is U+002F (/) or U+005C (\), then set state to file slash state.
                    state = State::FileSlash;
                } else if (base != nullptr && base->scheme == "file") {
                    // 4. Otherwise, if base is non-null and base's scheme is "file":
                    // 4.1. Set url's host to base's host, url's path to a clone of base's
                    //      path, and url's query to base's query.
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        // 4.2. If c is U+003F (?), then set url's query to the empty string and
                        //      state to query state.
                        url.query = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        // 4.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
                        //      string and state to fragment state.
                        url.fragment = std::string();
                        state = State::Fragment;
                    } else if (c != kEof) {
                        // 4.4. Otherwise, if c is not the EOF code point:
                        // 4.4.1. Set url's query to null.
                        url.query.reset();
                        // 4.4.2. If the code point substring from pointer to the end of input
                        //        does not start with a Windows drive letter, then shorten url's
                        //        path.
                        // 4.4.3. Otherwise: file-invalid-Windows-drive-letter validation error;
                        //        set url's path to « ».
                        if (!starts_with_windows_drive_letter(rest(pointer))) {
                            shorten_path(url, true);
                        } else {
                            url.path = std::vector<std::string>{};
                        }
                        // 4.4.4. Set state to path state and decrease pointer by 1.
                        state = State::Path;
                        --pointer;
                    }
                } else {
                    // 5. Otherwise, set state to path state, and decrease pointer by 1.
                    state = State::Path;
                    --pointer;
                }
                break;

            // https://url.spec.whatwg.org/#file-slash-state
            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    // 1. If c is U+002F (/) or U+005C (\), then set state to file host state.
                    state = State::FileHost;
                } else {
                    // 2.1. If base is non-null and base's scheme is "file", then:
                    if (base != nullptr && base->scheme == "file") {
                        // 2.1.1. Set url's host to base's host.
                        url.host = base->host;
                        // 2.1.2. If the code point substring from pointer to the end of input
                        //        does not start with a Windows drive letter and base's path[0]
                        //        is a normalized Windows drive letter, then append base's
                        //        path[0] to url's path.
                        const auto* base_path = std::get_if<std::vector<std::string>>(&base->path);
                        auto* path = list_path(url);
                        if (path != nullptr && base_path != nullptr && !base_path->empty() &&
                            !starts_with_windows_drive_letter(rest(pointer)) &&
                            is_normalized_windows_drive_letter(base_path->front())) {
                            path->push_back(base_path->front());
                        }
                    }
                    // 2.2. Set state to path state, and decrease pointer by 1.
                    state = State::Path;
                    --pointer;
                }
                break;

            // https://url.spec.whatwg.org/#file-host-state
            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    // 1. If c is the EOF code point, "/", "\", "?", or "#", then decrease
                    //    pointer by 1 and then:
                    --pointer;
                    if (!has_override && is_windows_drive_letter(buffer)) {
                        // 1.1. If state override is not given and buffer is a Windows drive
                        //      letter, file-invalid-Windows-drive-letter-host validation error,
                        //      set state to path state. The buffer carries over to the path.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        // 1.2. Otherwise, if buffer is the empty string: set url's host to the
                        //      empty string; if state override is given, then return; set state
                        //      to path start state.
                        url.host = Host{EmptyHost{}};
                        if (has_override) return Ok{};
                        state = State::PathStart;
                    } else {
                        // 1.3.1. Let host be the result of host parsing buffer with url is not
                        //        special.
                        auto host = host_parse(buffer, !special);
                        // 1.3.2. If host is failure, then return failure.
                        OVRA_RETURN_IF_ERROR(host);
                        // 1.3.3. If host is "localhost", then set host to the empty string.
                        if (const auto* domain = std::get_if<Domain>(&host->value);
                            domain != nullptr && domain->ascii == "localhost") {
                            host->value = EmptyHost{};
                        }
                        // 1.3.4. Set url's host to host.
                        url.host = std::move(*host);
                        // 1.3.5. If state override is given, then return.
                        if (has_override) return Ok{};
                        // 1.3.6. Set buffer to the empty string and state to path start state.
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    // 2. Otherwise, append c to buffer.
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            // https://url.spec.whatwg.org/#path-start-state
            case State::PathStart:
                if (special) {
                    // 1. If url is special, then: set state to path state; if c is neither
                    //    U+002F (/) nor U+005C (\), then decrease pointer by 1.
                    state = State::Path;
                    if (c != '/' && c != '\\') --pointer;
                } else if (!has_override && c == '?') {
                    // 2. Otherwise, if state override is not given and c is U+003F (?), set
                    //    url's query to the empty string and state to query state.
                    url.query = std::string();
                    state = State::Query;
                } else if (!has_override && c == '#') {
                    // 3. Otherwise, if state override is not given and c is U+0023 (#), set
                    //    url's fragment to the empty string and state to fragment state.
                    url.fragment = std::string();
                    state = State::Fragment;
                } else if (c != kEof) {
                    // 4. Otherwise, if c is not the EOF code point: set state to path state;
                    //    if c is not U+002F (/), then decrease pointer by 1.
                    state = State::Path;
                    if (c != '/') --pointer;
                } else if (has_override && !url.host) {
                    // 5. Otherwise, if state override is given and url's host is null, append
                    //    the empty string to url's path.
                    auto* path = list_path(url);
                    if (path == nullptr) return error(UrlErrorKind::OpaquePath, kOpaquePath);
                    path->emplace_back();
                }
                break;

            // https://url.spec.whatwg.org/#path-state
            case State::Path: {
                // 1. If c is the EOF code point or "/", url is special and c is "\", or state
                //    override is not given and c is "?" or "#", then:
                const auto ends_segment = [&](char32_t b) {
                    return b == kEof || b == '/' || (special && b == '\\') ||
                           (!has_override && (b == '?' || b == '#'));
                };
                if (ends_segment(c)) {
                    auto* path = list_path(url);
                    if (path == nullptr) return error(UrlErrorKind::OpaquePath, kOpaquePath);
                    // 1.1. If url is special and c is "\", invalid-reverse-solidus validation
                    //      error.
                    const bool slash = c == '/' || (special && c == '\\');
                    if (is_double_dot_segment(buffer)) {
                        // 1.2. If buffer is a double-dot URL path segment, then: shorten url's
                        //      path; if neither c is "/", nor url is special and c is "\",
                        //      append the empty string to url's path.
                        shorten_path(url, is_file);
                        if (!slash) path->emplace_back();
                    } else if (is_single_dot_segment(buffer) && !slash) {
                        // 1.3. Otherwise, if buffer is a single-dot URL path segment and if
                        //      neither c is "/", nor url is special and c is "\", append the
                        //      empty string to url's path.
                        path->emplace_back();
                    } else if (!is_single_dot_segment(buffer)) {
                        // 1.4. Otherwise, if buffer is not a single-dot URL path segment, then:
                        // 1.4.1. If url's scheme is "file", url's path is empty, and buffer is
                        //        a Windows drive letter, then replace the second code point in
                        //        buffer with U+003A (:).
                        if (is_file && path->empty() && is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        // 1.4.2. Append buffer to url's path (a copy of its own size).
                        path->push_back(buffer);
                    }
                    // 1.5. Set buffer to the empty string.
                    buffer.clear();
                    // 1.6. If c is U+003F (?), then set url's query to the empty string and
                    //      state to query state.
                    if (c == '?') {
                        url.query = std::string();
                        state = State::Query;
                    }
                    // 1.7. If c is U+0023 (#), then set url's fragment to the empty string and
                    //      state to fragment state.
                    if (c == '#') {
                        url.fragment = std::string();
                        state = State::Fragment;
                    }
                } else {
                    // 2. Otherwise: (validation errors for non-URL code points and stray "%")
                    // 2.3. UTF-8 percent-encode c using the path percent-encode set and append
                    //      the result to buffer (the run at once).
                    const auto start = static_cast<std::size_t>(pointer);
                    const std::uint8_t stop = kStopSlash | (special ? kStopBackslash : 0) |
                                              (has_override ? 0 : kStopQueryOrHash);
                    // Usually nothing in the run needs encoding; the first byte that does
                    // ends the plain part, and the rest is scanned for the end alone.
                    std::size_t end = start;
                    while (end < input.size() && (kStops[static_cast<unsigned char>(input[end])] &
                                                  (stop | kStopPathEncoded)) == 0) {
                        ++end;
                    }
                    if (end < input.size() &&
                        (kStops[static_cast<unsigned char>(input[end])] & stop) == 0) {
                        while (end < input.size() &&
                               (kStops[static_cast<unsigned char>(input[end])] & stop) == 0) {
                            ++end;
                        }
                        append_utf8_percent_encoded(buffer, input.substr(start, end - start),
                                                    EncodeSet::Path);
                    } else {
                        buffer.append(input.substr(start, end - start));
                    }
                    pointer = static_cast<std::ptrdiff_t>(end) - 1;
                }
                break;
            }

            // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
            case State::OpaquePath: {
                auto* path = std::get_if<std::string>(&url.path);
                if (path == nullptr) return error(UrlErrorKind::OpaquePath, kOpaquePath);
                if (c == '?') {
                    // 1. If c is U+003F (?), then set url's query to the empty string and state
                    //    to query state.
                    url.query = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty
                    //    string and state to fragment state.
                    url.fragment = std::string();
                    state = State::Fragment;
                } else if (c != kEof) {
                    // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with "?" or "#",
                    //    then append "%20" to url's path; otherwise append U+0020 SPACE.
                    // 4. Otherwise, if c is not the EOF code point: (validation errors), then
                    //    UTF-8 percent-encode c using the C0 control percent-encode set and
                    //    append the result to url's path.
                    // The run at once, up to the next "?" or "#": a space is not in the C0
                    // control set, and only a space just before the "?" or "#" is "%20".
                    const auto start = static_cast<std::size_t>(pointer);
                    std::size_t end = start;
                    while (end < input.size() && input[end] != '?' && input[end] != '#') ++end;
                    const bool space_before_end =
                        end < input.size() && end > start && input[end - 1] == ' ';
                    append_utf8_percent_encoded(
                        *path, input.substr(start, end - start - (space_before_end ? 1 : 0)),
                        EncodeSet::C0Control);
                    if (space_before_end) *path += "%20";
                    pointer = static_cast<std::ptrdiff_t>(end) - 1;
                }
                break;
            }

            // https://url.spec.whatwg.org/#query-state
            // NOTE: UTF-8 is the only encoding, and percent-encoding UTF-8 is byte-wise, so the
            // code points that step 3 appends to buffer are percent-encoded straight into url's
            // query, which step 2.2 would do with the whole buffer. buffer stays empty.
            case State::Query:
                // 1. (Only UTF-8 is used, so the encoding never changes.)
                if ((!has_override && c == '#') || c == kEof) {
                    // 2. If state override is not given and c is "#", or c is the EOF code
                    //    point, then:
                    // 2.1.-2.3. (The query is encoded already; buffer is empty.)
                    if (!url.query) url.query.emplace();
                    // 2.4. If c is U+0023 (#), then set url's fragment to the empty string and
                    //      state to fragment state.
                    if (c == '#') {
                        url.fragment = std::string();
                        state = State::Fragment;
                    }
                } else {
                    // 3. Otherwise, if c is not the EOF code point: (validation errors), append
                    //    c to buffer (the run at once, up to "#" or the end of input).
                    // 2.1. Let queryPercentEncodeSet be the special-query percent-encode set if
                    //      url is special; otherwise the query percent-encode set.
                    // 2.2. Percent-encode after encoding, with encoding, buffer, and
                    //      queryPercentEncodeSet, and append the result to url's query.
                    const auto start = static_cast<std::size_t>(pointer);
                    const EncodeSet set = special ? EncodeSet::SpecialQuery : EncodeSet::Query;
                    // "#" is in both query sets, so the scan for the first byte to encode
                    // finds the end of the run as well when nothing is to be encoded.
                    std::size_t end = start + first_byte_to_encode(rest(pointer), set);
                    const bool plain = end == input.size() || (!has_override && input[end] == '#');
                    if (!plain) {
                        end = has_override ? input.size()
                                           : std::min(input.find('#', end), input.size());
                    }
                    if (!url.query) url.query.emplace();
                    if (plain && url.query->empty()) {
                        url.query.emplace(input.substr(start, end - start));
                    } else {
                        append_utf8_percent_encoded(*url.query, input.substr(start, end - start),
                                                    set);
                    }
                    pointer = static_cast<std::ptrdiff_t>(end) - 1;
                }
                break;

            // https://url.spec.whatwg.org/#fragment-state
            case State::Fragment:
                // 1. If c is not the EOF code point, then: (validation errors), UTF-8
                //    percent-encode c using the fragment percent-encode set and append the
                //    result to url's fragment (the run at once, to the end of input).
                if (c != kEof) {
                    if (!url.fragment) url.fragment.emplace();
                    append_utf8_percent_encoded(*url.fragment, rest(pointer), EncodeSet::Fragment);
                    pointer = n - 1;
                }
                break;
        }
        if (pointer >= n) break;
        ++pointer;
    }
    // 10. Return url.
    return Ok{};
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme_kind(scheme) != SchemeKind::NotSpecial;
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    return default_port(scheme_kind(scheme));
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

// https://url.spec.whatwg.org/#url-path-serializer
std::string Url::serialize_path() const {
    // 1. If url has an opaque path, then return url's path.
    if (const auto* opaque = std::get_if<std::string>(&path)) return *opaque;
    // 2. Let output be the empty string.
    const auto& segments = std::get<std::vector<std::string>>(path);
    std::size_t size = segments.size();
    for (const std::string& segment : segments) size += segment.size();
    std::string output;
    output.reserve(size);
    // 3. For each segment of url's path: append U+002F (/) followed by segment to output.
    for (const std::string& segment : segments) {
        output.push_back('/');
        output += segment;
    }
    // 4. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-url-serializer
// The output's size is added up first, so that it is allocated once and written in place.
std::string Url::serialize(bool exclude_fragment) const {
    // A domain, an opaque host and the empty host serialise as themselves; only the IP
    // addresses need the host serializer's text.
    std::string ip_text;
    std::string_view host_text;
    if (host) {
        if (const auto* domain = std::get_if<Domain>(&host->value)) {
            host_text = domain->ascii;
        } else if (const auto* opaque = std::get_if<OpaqueHost>(&host->value)) {
            host_text = opaque->text;
        } else if (!host->is_empty()) {
            ip_text = host->serialize();
            host_text = ip_text;
        }
    }
    char port_text[8];
    std::size_t port_size = 0;
    if (host && port) {
        port_size = static_cast<std::size_t>(
            std::to_chars(port_text, port_text + sizeof port_text, *port).ptr - port_text);
    }
    const auto* segments = std::get_if<std::vector<std::string>>(&path);
    const bool credentials = host && includes_credentials();
    // Step 3's "/.": a path that would otherwise read back as an authority.
    const bool dot_prefix =
        !host && segments != nullptr && segments->size() > 1 && segments->front().empty();
    const bool with_fragment = !exclude_fragment && fragment;

    std::size_t size = scheme.size() + 1;
    if (host) {
        size += 2 + host_text.size();
        if (credentials) size += username.size() + 1 + (password.empty() ? 0 : password.size() + 1);
        if (port) size += 1 + port_size;
    }
    if (dot_prefix) size += 2;
    if (segments != nullptr) {
        size += segments->size();
        for (const std::string& segment : *segments) size += segment.size();
    } else {
        size += std::get<std::string>(path).size();
    }
    if (query) size += 1 + query->size();
    if (with_fragment) size += 1 + fragment->size();

    std::string output(size, '\0');
    char* out = output.data();
    const auto put = [&out](std::string_view text) {
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        out += text.size();
    };
    // 1. Let output be url's scheme and U+003A (:) concatenated.
    put(scheme);
    *out++ = ':';
    // 2. If url's host is non-null:
    if (host) {
        // 2.1. Append "//" to output.
        put("//");
        // 2.2. If url includes credentials, then: append url's username; if url's password is
        //      not the empty string, append ":" and url's password; append "@".
        if (credentials) {
            put(username);
            if (!password.empty()) {
                *out++ = ':';
                put(password);
            }
            *out++ = '@';
        }
        // 2.3. Append url's host, serialized, to output.
        put(host_text);
        // 2.4. If url's port is non-null, append ":" followed by url's port, serialized.
        if (port) {
            *out++ = ':';
            put(std::string_view(port_text, port_size));
        }
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
    //    than 1, and url's path[0] is the empty string, then append "/." to output, so that
    //    the path cannot be read back as an authority.
    if (dot_prefix) put("/.");
    // 4. Append the result of URL path serializing url to output.
    if (segments != nullptr) {
        for (const std::string& segment : *segments) {
            *out++ = '/';
            put(segment);
        }
    } else {
        put(std::get<std::string>(path));
    }
    // 5. If url's query is non-null, append "?" followed by url's query.
    if (query) {
        *out++ = '?';
        put(*query);
    }
    // 6. If exclude fragment is false and url's fragment is non-null, append "#" followed by
    //    url's fragment.
    if (with_fragment) {
        *out++ = '#';
        put(*fragment);
    }
    // 7. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-url-origin, then
// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Url::origin() const {
    if (scheme == "blob") {
        // 1. (No blob URL entries exist here.)
        // 2. Let pathURL be the result of parsing the result of URL path serializing url.
        auto path_url = basic_parse(serialize_path());
        // 3. If pathURL is failure, then return a new opaque origin.
        if (!path_url) return "null";
        // 4. If pathURL's scheme is "http", "https", or "file", then return pathURL's origin.
        if (path_url->scheme == "http" || path_url->scheme == "https" ||
            path_url->scheme == "file") {
            return path_url->origin();
        }
        // 5. Return a new opaque origin.
        return "null";
    }
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
        scheme == "wss") {
        // Return the tuple origin (scheme, host, port, null), serialised as scheme "://" host,
        // and ":" port when the port is non-null.
        std::string output = scheme + "://" + (host ? host->serialize() : std::string());
        if (port) {
            output.push_back(':');
            output += std::to_string(*port);
        }
        return output;
    }
    // "file" is left to the implementation and gets an opaque origin, as the Standard
    // suggests when in doubt; every other scheme has an opaque origin.
    return "null";
}

Result<Url, UrlError> basic_parse(std::string_view input, const Url* base) {
    // The record is parsed where it is returned, rather than moved there when done.
    // Every path returns the same object, so that it is not moved on the way out either.
    Result<Url, UrlError> url{Url{}};
    auto result = run_basic_parser(input, base, *url, std::nullopt);
    if (!result) url = fail(std::move(result).error());
    return url;
}

Result<void, UrlError> basic_parse(std::string_view input, const Url* base, Url& url,
                                   State state_override) {
    return run_basic_parser(input, base, url, state_override);
}

std::optional<std::string> url_host(const Url& url) {
    if (!url.host) return std::nullopt;
    return url.host->serialize();
}

}  // namespace ovra::url
