#include "url_pattern/constructor_string_parser.hpp"

#include <cassert>
#include <optional>
#include <string>
#include <vector>

#include "url_pattern/canonicalization.hpp"
#include "url_pattern/component.hpp"
#include "url_pattern/tokenizer.hpp"

namespace ovra::url_pattern {
namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State {
    Init,
    Protocol,
    Authority,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    Done
};

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
struct ConstructorStringParser {
    std::u32string input;
    std::vector<Token> token_list;
    UrlPatternInit result;
    std::size_t component_start = 0;
    std::size_t token_index = 0;
    std::size_t token_increment = 1;
    std::size_t group_depth = 0;
    // Signed: an unbalanced "]" drives it below zero, and only zero admits a port.
    long hostname_ipv6_bracket_depth = 0;
    bool protocol_matches_a_special_scheme_flag = false;
    State state = State::Init;

    std::optional<std::string>* result_slot(State which) {
        switch (which) {
            case State::Protocol:
                return &result.protocol;
            case State::Username:
                return &result.username;
            case State::Password:
                return &result.password;
            case State::Hostname:
                return &result.hostname;
            case State::Port:
                return &result.port;
            case State::Pathname:
                return &result.pathname;
            case State::Search:
                return &result.search;
            case State::Hash:
                return &result.hash;
            default:
                return nullptr;
        }
    }

    // https://urlpattern.spec.whatwg.org/#change-state
    void change_state(State new_state, std::size_t skip) {
        // 1. If parser's state is not "init", not "authority", and not "done", then set
        //    parser's result[parser's state] to the result of running make a component string
        //    given parser.
        if (state != State::Init && state != State::Authority && state != State::Done) {
            *result_slot(state) = make_a_component_string();
        }
        // 2. If parser's state is not "init" and new state is not "done", then:
        if (state != State::Init && new_state != State::Done) {
            const bool from_before_hostname = state == State::Protocol ||
                                              state == State::Authority ||
                                              state == State::Username || state == State::Password;
            // 1. If parser's state is "protocol", "authority", "username", or "password"; new
            //    state is "port", "pathname", "search", or "hash"; and parser's
            //    result["hostname"] does not exist, then set parser's result["hostname"] to
            //    the empty string.
            if (from_before_hostname &&
                (new_state == State::Port || new_state == State::Pathname ||
                 new_state == State::Search || new_state == State::Hash) &&
                !result.hostname) {
                result.hostname = std::string();
            }
            // 2. If parser's state is "protocol", "authority", "username", "password",
            //    "hostname", or "port"; new state is "search" or "hash"; and parser's
            //    result["pathname"] does not exist, then:
            const bool from_before_pathname =
                from_before_hostname || state == State::Hostname || state == State::Port;
            if (from_before_pathname && (new_state == State::Search || new_state == State::Hash) &&
                !result.pathname) {
                // 1. If parser's protocol matches a special scheme flag is true, then set
                //    parser's result["pathname"] to "/".
                // 2. Otherwise, set parser's result["pathname"] to the empty string.
                result.pathname = protocol_matches_a_special_scheme_flag ? "/" : "";
            }
            // 3. If parser's state is "protocol", "authority", "username", "password",
            //    "hostname", "port", or "pathname"; new state is "hash"; and parser's
            //    result["search"] does not exist, then set parser's result["search"] to the
            //    empty string.
            if ((from_before_pathname || state == State::Pathname) && new_state == State::Hash &&
                !result.search) {
                result.search = std::string();
            }
        }
        // 3. Set parser's state to new state.
        state = new_state;
        // 4. Increment parser's token index by skip.
        token_index += skip;
        // 5. Set parser's component start to parser's token index.
        component_start = token_index;
        // 6. Set parser's token increment to 0.
        token_increment = 0;
    }

    // https://urlpattern.spec.whatwg.org/#rewind
    void rewind() {
        // 1. Set parser's token index to parser's component start.
        token_index = component_start;
        // 2. Set parser's token increment to 0.
        token_increment = 0;
    }

    // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
    void rewind_and_set_state(State new_state) {
        // 1. Run rewind given parser.
        rewind();
        // 2. Set parser's state to state.
        state = new_state;
    }

    // https://urlpattern.spec.whatwg.org/#get-a-safe-token
    const Token& get_a_safe_token(std::size_t index) const {
        // 1. If index is less than parser's token list's size, then return parser's token
        //    list[index].
        if (index < token_list.size()) return token_list[index];
        // 2. Assert: parser's token list's size is greater than or equal to 1.
        assert(!token_list.empty());
        // 3. Let last index be parser's token list's size − 1.
        // 4. Let token be parser's token list[last index].
        const Token& token = token_list.back();
        // 5. Assert: token's type is "end".
        assert(token.type == TokenType::End);
        // 6. Return token.
        return token;
    }

    // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
    bool is_a_non_special_pattern_char(std::size_t index, std::string_view value) const {
        // 1. Let token be the result of running get a safe token given parser and index.
        const Token& token = get_a_safe_token(index);
        // 2. If token's value is not value, then return false.
        if (token.value != value) return false;
        // 3. If any of the following are true: token's type is "char"; token's type is
        //    "escaped-char"; or token's type is "invalid-char", then return true.
        // 4. Return false.
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
               token.type == TokenType::InvalidChar;
    }

    // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
    bool is_a_protocol_suffix() const { return is_a_non_special_pattern_char(token_index, ":"); }

    // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
    bool next_is_authority_slashes() const {
        // 1. If the result of running is a non-special pattern char given parser, parser's
        //    token index + 1, and "/" is false, then return false.
        if (!is_a_non_special_pattern_char(token_index + 1, "/")) return false;
        // 2. If the result of running is a non-special pattern char given parser, parser's
        //    token index + 2, and "/" is false, then return false.
        if (!is_a_non_special_pattern_char(token_index + 2, "/")) return false;
        // 3. Return true.
        return true;
    }

    // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
    bool is_an_identity_terminator() const {
        return is_a_non_special_pattern_char(token_index, "@");
    }
    // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
    bool is_a_password_prefix() const { return is_a_non_special_pattern_char(token_index, ":"); }
    // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
    bool is_a_port_prefix() const { return is_a_non_special_pattern_char(token_index, ":"); }
    // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
    bool is_a_pathname_start() const { return is_a_non_special_pattern_char(token_index, "/"); }

    // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
    bool is_a_search_prefix() const {
        // 1. If result of running is a non-special pattern char given parser, parser's token
        //    index and "?" is true, then return true.
        if (is_a_non_special_pattern_char(token_index, "?")) return true;
        // 2. If parser's token list[parser's token index]'s value is not "?", then return
        //    false.
        if (token_list[token_index].value != "?") return false;
        // 3. Let previous index be parser's token index − 1.
        // 4. If previous index is less than 0, then return true.
        if (token_index == 0) return true;
        // 5. Let previous token be the result of running get a safe token given parser and
        //    previous index.
        const Token& previous_token = get_a_safe_token(token_index - 1);
        // 6. If any of the following are true, then return false: previous token's type is
        //    "name", "regexp", "close" or "asterisk".
        if (previous_token.type == TokenType::Name || previous_token.type == TokenType::Regexp ||
            previous_token.type == TokenType::Close || previous_token.type == TokenType::Asterisk) {
            return false;
        }
        // 7. Return true.
        return true;
    }

    // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
    bool is_a_hash_prefix() const { return is_a_non_special_pattern_char(token_index, "#"); }
    // https://urlpattern.spec.whatwg.org/#is-a-group-open
    bool is_a_group_open() const { return token_list[token_index].type == TokenType::Open; }
    // https://urlpattern.spec.whatwg.org/#is-a-group-close
    bool is_a_group_close() const { return token_list[token_index].type == TokenType::Close; }
    // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
    bool is_an_ipv6_open() const { return is_a_non_special_pattern_char(token_index, "["); }
    // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
    bool is_an_ipv6_close() const { return is_a_non_special_pattern_char(token_index, "]"); }

    // https://urlpattern.spec.whatwg.org/#make-a-component-string
    std::string make_a_component_string() const {
        // 1. Assert: parser's token index is less than parser's token list's size.
        assert(token_index < token_list.size());
        // 2. Let token be parser's token list[parser's token index].
        const Token& token = token_list[token_index];
        // 3. Let component start token be the result of running get a safe token given parser
        //    and parser's component start.
        const Token& component_start_token = get_a_safe_token(component_start);
        // 4. Let component start input index be component start token's index.
        const std::size_t component_start_input_index = component_start_token.index;
        // 5. Let end index be token's index.
        const std::size_t end_index = token.index;
        // 6. Return the code point substring from component start input index to end index
        //    within parser's input.
        if (end_index <= component_start_input_index) return std::string();
        return encode_pattern_text(std::u32string_view(input).substr(
            component_start_input_index, end_index - component_start_input_index));
    }

    // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
    Result<void, PatternError> compute_protocol_matches_a_special_scheme_flag() {
        // 1. Let protocol string be the result of running make a component string given
        //    parser.
        const std::string protocol_string = make_a_component_string();
        // 2. Let protocol component be the result of compiling a component given protocol
        //    string, canonicalize a protocol, and default options.
        auto protocol_component =
            compile_component(protocol_string, canonicalize_protocol, default_options());
        OVRA_RETURN_IF_ERROR(protocol_component);
        // 3. If the result of running protocol component matches a special scheme given
        //    protocol component is true, then set parser's protocol matches a special scheme
        //    flag to true.
        if (protocol_component_matches_a_special_scheme(*protocol_component)) {
            protocol_matches_a_special_scheme_flag = true;
        }
        return Ok{};
    }
};

}  // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<UrlPatternInit, PatternError> parse_constructor_string(std::string_view input) {
    // 1. Let parser be a new constructor string parser whose input is input and token list is
    //    the result of running tokenize given input and "lenient".
    ConstructorStringParser parser;
    parser.input = decode_pattern_text(input);
    auto tokens = tokenize(parser.input, TokenizePolicy::Lenient);
    OVRA_RETURN_IF_ERROR(tokens);
    parser.token_list = std::move(tokens).value();
    // 2. While parser's token index is less than parser's token list size:
    while (parser.token_index < parser.token_list.size()) {
        // 1. Set parser's token increment to 1.
        parser.token_increment = 1;
        // 2. If parser's token list[parser's token index]'s type is "end" then:
        if (parser.token_list[parser.token_index].type == TokenType::End) {
            // 1. If parser's state is "init":
            if (parser.state == State::Init) {
                // 1. Run rewind given parser.
                parser.rewind();
                // 2. If the result of running is a hash prefix given parser is true, then run
                //    change state given parser, "hash" and 1.
                if (parser.is_a_hash_prefix()) {
                    parser.change_state(State::Hash, 1);
                }
                // 3. Otherwise if the result of running is a search prefix given parser is
                //    true: run change state given parser, "search" and 1.
                else if (parser.is_a_search_prefix()) {
                    parser.change_state(State::Search, 1);
                }
                // 4. Otherwise: run change state given parser, "pathname" and 0.
                else {
                    parser.change_state(State::Pathname, 0);
                }
                // 5. Increment parser's token index by parser's token increment.
                parser.token_index += parser.token_increment;
                // 6. Continue.
                continue;
            }
            // 2. If parser's state is "authority":
            if (parser.state == State::Authority) {
                // 1. Run rewind and set state given parser, and "hostname".
                parser.rewind_and_set_state(State::Hostname);
                // 2. Increment parser's token index by parser's token increment.
                parser.token_index += parser.token_increment;
                // 3. Continue.
                continue;
            }
            // 3. Run change state given parser, "done" and 0.
            parser.change_state(State::Done, 0);
            // 4. Break.
            break;
        }
        // 3. If the result of running is a group open given parser is true:
        if (parser.is_a_group_open()) {
            // 1. Increment parser's group depth by 1.
            ++parser.group_depth;
            // 2. Increment parser's token index by parser's token increment.
            parser.token_index += parser.token_increment;
            // 3. Continue.
            continue;
        }
        // 4. If parser's group depth is greater than 0:
        if (parser.group_depth > 0) {
            // 1. If the result of running is a group close given parser is true, then
            //    decrement parser's group depth by 1.
            if (parser.is_a_group_close()) {
                --parser.group_depth;
            }
            // 2. Otherwise: increment parser's token index by parser's token increment, and
            //    continue.
            else {
                parser.token_index += parser.token_increment;
                continue;
            }
        }
        // 5. Switch on parser's state and run the associated steps:
        switch (parser.state) {
            case State::Init:
                // 1. If the result of running is a protocol suffix given parser is true: run
                //    rewind and set state given parser and "protocol".
                if (parser.is_a_protocol_suffix()) parser.rewind_and_set_state(State::Protocol);
                break;
            case State::Protocol:
                // 1. If the result of running is a protocol suffix given parser is true:
                if (parser.is_a_protocol_suffix()) {
                    // 1. Run compute protocol matches a special scheme flag given parser.
                    OVRA_RETURN_IF_ERROR(parser.compute_protocol_matches_a_special_scheme_flag());
                    // 2. Let next state be "pathname".
                    State next_state = State::Pathname;
                    // 3. Let skip be 1.
                    std::size_t skip = 1;
                    // 4. If the result of running next is authority slashes given parser is
                    //    true: set next state to "authority" and skip to 3.
                    if (parser.next_is_authority_slashes()) {
                        next_state = State::Authority;
                        skip = 3;
                    }
                    // 5. Otherwise if parser's protocol matches a special scheme flag is true,
                    //    then set next state to "authority".
                    else if (parser.protocol_matches_a_special_scheme_flag) {
                        next_state = State::Authority;
                    }
                    // 6. Run change state given parser, next state, and skip.
                    parser.change_state(next_state, skip);
                }
                break;
            case State::Authority:
                // 1. If the result of running is an identity terminator given parser is true,
                //    then run rewind and set state given parser and "username".
                if (parser.is_an_identity_terminator()) {
                    parser.rewind_and_set_state(State::Username);
                }
                // 2. Otherwise if any of the following are true: is a pathname start; is a
                //    search prefix; or is a hash prefix, then run rewind and set state given
                //    parser and "hostname".
                else if (parser.is_a_pathname_start() || parser.is_a_search_prefix() ||
                         parser.is_a_hash_prefix()) {
                    parser.rewind_and_set_state(State::Hostname);
                }
                break;
            case State::Username:
                // 1. If the result of running is a password prefix given parser is true, then
                //    run change state given parser, "password", and 1.
                if (parser.is_a_password_prefix()) {
                    parser.change_state(State::Password, 1);
                }
                // 2. Otherwise if the result of running is an identity terminator given parser
                //    is true, then run change state given parser, "hostname", and 1.
                else if (parser.is_an_identity_terminator()) {
                    parser.change_state(State::Hostname, 1);
                }
                break;
            case State::Password:
                // 1. If the result of running is an identity terminator given parser is true,
                //    then run change state given parser, "hostname", and 1.
                if (parser.is_an_identity_terminator()) parser.change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                // 1. If the result of running is an IPv6 open given parser is true, then
                //    increment parser's hostname IPv6 bracket depth by 1.
                if (parser.is_an_ipv6_open()) {
                    ++parser.hostname_ipv6_bracket_depth;
                }
                // 2. Otherwise if the result of running is an IPv6 close given parser is true,
                //    then decrement parser's hostname IPv6 bracket depth by 1.
                else if (parser.is_an_ipv6_close()) {
                    --parser.hostname_ipv6_bracket_depth;
                }
                // 3. Otherwise if the result of running is a port prefix given parser is true
                //    and parser's hostname IPv6 bracket depth is zero, then run change state
                //    given parser, "port", and 1.
                else if (parser.is_a_port_prefix() && parser.hostname_ipv6_bracket_depth == 0) {
                    parser.change_state(State::Port, 1);
                }
                // 4. Otherwise if the result of running is a pathname start given parser is
                //    true, then run change state given parser, "pathname", and 0.
                else if (parser.is_a_pathname_start()) {
                    parser.change_state(State::Pathname, 0);
                }
                // 5. Otherwise if the result of running is a search prefix given parser is
                //    true, then run change state given parser, "search", and 1.
                else if (parser.is_a_search_prefix()) {
                    parser.change_state(State::Search, 1);
                }
                // 6. Otherwise if the result of running is a hash prefix given parser is true,
                //    then run change state given parser, "hash", and 1.
                else if (parser.is_a_hash_prefix()) {
                    parser.change_state(State::Hash, 1);
                }
                break;
            case State::Port:
                // 1. If is a pathname start: change state to "pathname", 0.
                if (parser.is_a_pathname_start()) {
                    parser.change_state(State::Pathname, 0);
                }
                // 2. Otherwise if is a search prefix: change state to "search", 1.
                else if (parser.is_a_search_prefix()) {
                    parser.change_state(State::Search, 1);
                }
                // 3. Otherwise if is a hash prefix: change state to "hash", 1.
                else if (parser.is_a_hash_prefix()) {
                    parser.change_state(State::Hash, 1);
                }
                break;
            case State::Pathname:
                // 1. If is a search prefix: change state to "search", 1.
                if (parser.is_a_search_prefix()) {
                    parser.change_state(State::Search, 1);
                }
                // 2. Otherwise if is a hash prefix: change state to "hash", 1.
                else if (parser.is_a_hash_prefix()) {
                    parser.change_state(State::Hash, 1);
                }
                break;
            case State::Search:
                // 1. If is a hash prefix: change state to "hash", 1.
                if (parser.is_a_hash_prefix()) parser.change_state(State::Hash, 1);
                break;
            case State::Hash:
                // 1. Do nothing.
                break;
            case State::Done:
                // 1. Assert: This step is never reached.
                assert(false);
                break;
        }
        // 6. Increment parser's token index by parser's token increment.
        parser.token_index += parser.token_increment;
    }
    // 3. If parser's result contains "hostname" and not "port", then set parser's
    //    result["port"] to the empty string.
    if (parser.result.hostname && !parser.result.port) parser.result.port = std::string();
    // 4. Return parser's result.
    return std::move(parser.result);
}

}  // namespace ovra::url_pattern
