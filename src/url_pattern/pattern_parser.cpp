#include "url_pattern/pattern_parser.hpp"

#include "common/ascii.hpp"

#include <cassert>
#include <optional>

#include "url_pattern/tokenizer.hpp"

namespace ovra::url_pattern {
namespace {

PatternError parse_error(PatternErrorKind kind, std::string_view what) {
    return PatternError{kind, "invalid pattern: " + std::string(what)};
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
struct PatternParser {
    std::vector<Token> token_list;
    const EncodingCallback* encoding_callback = nullptr;
    std::string segment_wildcard_regexp;
    std::vector<Part> part_list;
    std::string pending_fixed_value;
    std::size_t index = 0;
    std::size_t next_numeric_name = 0;

    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
    const Token* try_to_consume_a_token(TokenType type) {
        // 1. Assert: parser's index is less than parser's token list size.
        assert(index < token_list.size());
        // 2. Let next token be parser's token list[parser's index].
        const Token& next_token = token_list[index];
        // 3. If next token's type is not type return null.
        if (next_token.type != type) return nullptr;
        // 4. Increment parser's index by 1.
        ++index;
        // 5. Return next token.
        return &next_token;
    }

    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
    const Token* try_to_consume_a_modifier_token() {
        // 1. Let token be the result of running try to consume a token given parser and
        //    "other-modifier".
        // 2. If token is not null, then return token.
        if (const Token* token = try_to_consume_a_token(TokenType::OtherModifier)) return token;
        // 3. Set token to the result of running try to consume a token given parser and
        //    "asterisk".
        // 4. Return token.
        return try_to_consume_a_token(TokenType::Asterisk);
    }

    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
    const Token* try_to_consume_a_regexp_or_wildcard_token(const Token* name_token) {
        // 1. Let token be the result of running try to consume a token given parser and
        //    "regexp".
        const Token* token = try_to_consume_a_token(TokenType::Regexp);
        // 2. If name token is null and token is null, then set token to the result of running
        //    try to consume a token given parser and "asterisk".
        if (name_token == nullptr && token == nullptr) {
            token = try_to_consume_a_token(TokenType::Asterisk);
        }
        // 3. Return token.
        return token;
    }

    // https://urlpattern.spec.whatwg.org/#consume-a-required-token
    Result<const Token*, PatternError> consume_a_required_token(TokenType type, const char* what) {
        // 1. Let result be the result of running try to consume a token given parser and type.
        const Token* result = try_to_consume_a_token(type);
        // 2. If result is null, then throw a TypeError.
        if (result == nullptr) return fail(parse_error(PatternErrorKind::RequiredToken, what));
        // 3. Return result.
        return result;
    }

    // https://urlpattern.spec.whatwg.org/#consume-text
    std::string consume_text() {
        // 1. Let result be the empty string.
        std::string result;
        // 2. While true:
        while (true) {
            // 1. Let token be the result of running try to consume a token given parser and
            //    "char".
            const Token* token = try_to_consume_a_token(TokenType::Char);
            // 2. If token is null, then set token to the result of running try to consume a
            //    token given parser and "escaped-char".
            if (token == nullptr) token = try_to_consume_a_token(TokenType::EscapedChar);
            // 3. If token is null, then break.
            if (token == nullptr) break;
            // 4. Append token's value to the end of result.
            result += token->value;
        }
        // 3. Return result.
        return result;
    }

    // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
    Result<void, PatternError> maybe_add_a_part_from_the_pending_fixed_value() {
        // 1. If parser's pending fixed value is the empty string, then return.
        if (pending_fixed_value.empty()) return Ok{};
        // 2. Let encoded value be the result of running parser's encoding callback given
        //    parser's pending fixed value.
        auto encoded_value = (*encoding_callback)(pending_fixed_value);
        OVRA_RETURN_IF_ERROR(encoded_value);
        // 3. Set parser's pending fixed value to the empty string.
        pending_fixed_value.clear();
        // 4. Let part be a new part whose type is "fixed-text", value is encoded value, and
        //    modifier is "none".
        Part part;
        part.type = PartType::FixedText;
        part.value = std::move(encoded_value).value();
        part.modifier = PartModifier::None;
        // 5. Append part to parser's part list.
        part_list.push_back(std::move(part));
        return Ok{};
    }

    // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
    bool is_a_duplicate_name(std::string_view name) const {
        // 1. For each part of parser's part list:
        //    1. If part's name is name, then return true.
        for (const Part& part : part_list) {
            if (part.name == name) return true;
        }
        // 2. Return false.
        return false;
    }

    // https://urlpattern.spec.whatwg.org/#add-a-part
    Result<void, PatternError> add_a_part(std::string prefix, const Token* name_token,
                                          const Token* regexp_or_wildcard_token, std::string suffix,
                                          const Token* modifier_token) {
        // 1. Let modifier be "none".
        PartModifier modifier = PartModifier::None;
        // 2. If modifier token is not null:
        if (modifier_token != nullptr) {
            // 1. If modifier token's value is "?" then set modifier to "optional".
            if (modifier_token->value == "?") modifier = PartModifier::Optional;
            // 2. Otherwise if modifier token's value is "*" then set modifier to "zero-or-more".
            else if (modifier_token->value == "*")
                modifier = PartModifier::ZeroOrMore;
            // 3. Otherwise if modifier token's value is "+" then set modifier to "one-or-more".
            else if (modifier_token->value == "+")
                modifier = PartModifier::OneOrMore;
        }
        // 3. If name token is null and regexp or wildcard token is null and modifier is "none":
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
            modifier == PartModifier::None) {
            // 1. Append prefix to the end of parser's pending fixed value.
            pending_fixed_value += prefix;
            // 2. Return.
            return Ok{};
        }
        // 4. Run maybe add a part from the pending fixed value given parser.
        OVRA_RETURN_IF_ERROR(maybe_add_a_part_from_the_pending_fixed_value());
        // 5. If name token is null and regexp or wildcard token is null:
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
            // 1. Assert: suffix is the empty string.
            assert(suffix.empty());
            // 2. If prefix is the empty string, then return.
            if (prefix.empty()) return Ok{};
            // 3. Let encoded value be the result of running parser's encoding callback given
            //    prefix.
            auto encoded_value = (*encoding_callback)(prefix);
            OVRA_RETURN_IF_ERROR(encoded_value);
            // 4. Let part be a new part whose type is "fixed-text", value is encoded value,
            //    and modifier is modifier.
            Part part;
            part.type = PartType::FixedText;
            part.value = std::move(encoded_value).value();
            part.modifier = modifier;
            // 5. Append part to parser's part list.
            part_list.push_back(std::move(part));
            // 6. Return.
            return Ok{};
        }
        // 6. Let regexp value be the empty string.
        std::string regexp_value;
        // 7. If regexp or wildcard token is null, then set regexp value to parser's segment
        //    wildcard regexp.
        if (regexp_or_wildcard_token == nullptr) {
            regexp_value = segment_wildcard_regexp;
        }
        // 8. Otherwise if regexp or wildcard token's type is "asterisk", then set regexp value
        //    to the full wildcard regexp value.
        else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
            regexp_value = kFullWildcardRegexpValue;
        }
        // 9. Otherwise set regexp value to regexp or wildcard token's value.
        else {
            regexp_value = regexp_or_wildcard_token->value;
        }
        // 10. Let type be "regexp".
        PartType type = PartType::Regexp;
        // 11. If regexp value is parser's segment wildcard regexp:
        if (regexp_value == segment_wildcard_regexp) {
            // 1. Set type to "segment-wildcard".  2. Set regexp value to the empty string.
            type = PartType::SegmentWildcard;
            regexp_value.clear();
        }
        // 12. Otherwise if regexp value is the full wildcard regexp value:
        else if (regexp_value == kFullWildcardRegexpValue) {
            // 1. Set type to "full-wildcard".  2. Set regexp value to the empty string.
            type = PartType::FullWildcard;
            regexp_value.clear();
        }
        // 13. Let name be the empty string.
        std::string name;
        // 14. If name token is not null, then set name to name token's value.
        if (name_token != nullptr) {
            name = name_token->value;
        }
        // 15. Otherwise if regexp or wildcard token is not null:
        else if (regexp_or_wildcard_token != nullptr) {
            // 1. Set name to parser's next numeric name, serialized.
            name = std::to_string(next_numeric_name);
            // 2. Increment parser's next numeric name by 1.
            ++next_numeric_name;
        }
        // 16. If the result of running is a duplicate name given parser and name is true, then
        //     throw a TypeError.
        if (is_a_duplicate_name(name)) {
            return fail(parse_error(PatternErrorKind::DuplicateGroupName,
                                    "the group name \"" + name + "\" is used twice"));
        }
        // 17. Let encoded prefix be the result of running parser's encoding callback given
        //     prefix.
        auto encoded_prefix = (*encoding_callback)(prefix);
        OVRA_RETURN_IF_ERROR(encoded_prefix);
        // 18. Let encoded suffix be the result of running parser's encoding callback given
        //     suffix.
        auto encoded_suffix = (*encoding_callback)(suffix);
        OVRA_RETURN_IF_ERROR(encoded_suffix);
        // 19. Let part be a new part whose type is type, value is regexp value, modifier is
        //     modifier, name is name, prefix is encoded prefix, and suffix is encoded suffix.
        Part part;
        part.type = type;
        part.value = std::move(regexp_value);
        part.modifier = modifier;
        part.name = std::move(name);
        part.prefix = std::move(encoded_prefix).value();
        part.suffix = std::move(encoded_suffix).value();
        // 20. Append part to parser's part list.
        part_list.push_back(std::move(part));
        return Ok{};
    }
};

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view convert_a_modifier_to_a_string(PartModifier modifier) {
    switch (modifier) {
        // 1. If modifier is "zero-or-more", then return "*".
        case PartModifier::ZeroOrMore:
            return "*";
        // 2. If modifier is "optional", then return "?".
        case PartModifier::Optional:
            return "?";
        // 3. If modifier is "one-or-more", then return "+".
        case PartModifier::OneOrMore:
            return "+";
        // 4. Return the empty string.
        case PartModifier::None:
            break;
    }
    return "";
}

char32_t first_code_point(std::string_view text) {
    std::u32string decoded = decode_pattern_text(text);
    return decoded.empty() ? 0 : decoded.front();
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const ParseOptions& options) {
    // 1. Let result be "[^".
    std::string result = "[^";
    // 2. Append the result of running escape a regexp string given options's delimiter code
    //    point to the end of result.
    result += escape_regexp_string(options.delimiter_code_point);
    // 3. Append "]+?" to the end of result.
    result += "]+?";
    // 4. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>, PatternError> parse_pattern_string(
    std::string_view input, const ParseOptions& options,
    const EncodingCallback& encoding_callback) {
    // 1. Let parser be a new pattern parser whose encoding callback is encoding callback and
    //    segment wildcard regexp is the result of running generate a segment wildcard regexp
    //    given options.
    PatternParser parser;
    parser.encoding_callback = &encoding_callback;
    parser.segment_wildcard_regexp = generate_segment_wildcard_regexp(options);
    // 2. Set parser's token list to the result of running tokenize given input and "strict".
    auto tokens = tokenize(decode_pattern_text(input), TokenizePolicy::Strict);
    OVRA_RETURN_IF_ERROR(tokens);
    parser.token_list = std::move(tokens).value();
    // 3. While parser's index is less than parser's token list's size:
    while (parser.index < parser.token_list.size()) {
        // 1. Let char token be the result of running try to consume a token given parser and
        //    "char".
        const Token* char_token = parser.try_to_consume_a_token(TokenType::Char);
        // 2. Let name token be the result of running try to consume a token given parser and
        //    "name".
        const Token* name_token = parser.try_to_consume_a_token(TokenType::Name);
        // 3. Let regexp or wildcard token be the result of running try to consume a regexp or
        //    wildcard token given parser and name token.
        const Token* regexp_or_wildcard_token =
            parser.try_to_consume_a_regexp_or_wildcard_token(name_token);
        // 4. If name token is not null or regexp or wildcard token is not null:
        if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
            // 1. Let prefix be the empty string.
            std::string prefix;
            // 2. If char token is not null then set prefix to char token's value.
            if (char_token != nullptr) prefix = char_token->value;
            // 3. If prefix is not the empty string and not options's prefix code point:
            if (!prefix.empty() && prefix != options.prefix_code_point) {
                // 1. Append prefix to the end of parser's pending fixed value.
                parser.pending_fixed_value += prefix;
                // 2. Set prefix to the empty string.
                prefix.clear();
            }
            // 4. Run maybe add a part from the pending fixed value given parser.
            OVRA_RETURN_IF_ERROR(parser.maybe_add_a_part_from_the_pending_fixed_value());
            // 5. Let modifier token be the result of running try to consume a modifier token
            //    given parser.
            const Token* modifier_token = parser.try_to_consume_a_modifier_token();
            // 6. Run add a part given parser, prefix, name token, regexp or wildcard token, the
            //    empty string, and modifier token.
            OVRA_RETURN_IF_ERROR(parser.add_a_part(std::move(prefix), name_token,
                                                   regexp_or_wildcard_token, "", modifier_token));
            // 7. Continue.
            continue;
        }
        // 5. Let fixed token be char token.
        const Token* fixed_token = char_token;
        // 6. If fixed token is null, then set fixed token to the result of running try to
        //    consume a token given parser and "escaped-char".
        if (fixed_token == nullptr) {
            fixed_token = parser.try_to_consume_a_token(TokenType::EscapedChar);
        }
        // 7. If fixed token is not null:
        if (fixed_token != nullptr) {
            // 1. Append fixed token's value to parser's pending fixed value.
            parser.pending_fixed_value += fixed_token->value;
            // 2. Continue.
            continue;
        }
        // 8. Let open token be the result of running try to consume a token given parser and
        //    "open".
        const Token* open_token = parser.try_to_consume_a_token(TokenType::Open);
        // 9. If open token is not null:
        if (open_token != nullptr) {
            // 1. Let prefix be the result of running consume text given parser.
            std::string prefix = parser.consume_text();
            // 2. Set name token to the result of running try to consume a token given parser
            //    and "name".
            name_token = parser.try_to_consume_a_token(TokenType::Name);
            // 3. Set regexp or wildcard token to the result of running try to consume a regexp
            //    or wildcard token given parser and name token.
            regexp_or_wildcard_token = parser.try_to_consume_a_regexp_or_wildcard_token(name_token);
            // 4. Let suffix be the result of running consume text given parser.
            std::string suffix = parser.consume_text();
            // 5. Run consume a required token given parser and "close".
            OVRA_RETURN_IF_ERROR(
                parser.consume_a_required_token(TokenType::Close, "a \"{\" group is not closed"));
            // 6. Let modifier token be the result of running try to consume a modifier token
            //    given parser.
            const Token* modifier_token = parser.try_to_consume_a_modifier_token();
            // 7. Run add a part given parser, prefix, name token, regexp or wildcard token,
            //    suffix, and modifier token.
            OVRA_RETURN_IF_ERROR(parser.add_a_part(std::move(prefix), name_token,
                                                   regexp_or_wildcard_token, std::move(suffix),
                                                   modifier_token));
            // 8. Continue.
            continue;
        }
        // 10. Run maybe add a part from the pending fixed value given parser.
        OVRA_RETURN_IF_ERROR(parser.maybe_add_a_part_from_the_pending_fixed_value());
        // 11. Run consume a required token given parser and "end".
        OVRA_RETURN_IF_ERROR(
            parser.consume_a_required_token(TokenType::End, "unexpected syntax in the pattern"));
    }
    // 4. Return parser's part list.
    return std::move(parser.part_list);
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
    // 1. Assert: input is an ASCII string.
    // NOTE: not asserted. Encoding callbacks keep fixed text ASCII for every component, but a
    // non-ASCII code point passes through unescaped, which is what it means in a regexp anyway.
    // 2. Let result be the empty string.
    std::string result;
    // 3. Let index be 0.
    // 4. While index is less than input's length:
    for (char c : input) {
        // 3. If c is one of . + * ? ^ $ { } ( ) [ ] | / \ then append "\" to the end of result.
        switch (c) {
            case '.':
            case '+':
            case '*':
            case '?':
            case '^':
            case '$':
            case '{':
            case '}':
            case '(':
            case ')':
            case '[':
            case ']':
            case '|':
            case '/':
            case '\\':
                result += '\\';
                break;
            default:
                break;
        }
        // 4. Append c to the end of result.
        result += c;
    }
    // 5. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
    // 1. Assert: input is an ASCII string.
    // NOTE: not asserted, as above; base URL components reach this unencoded only in ASCII.
    std::string result;
    for (char c : input) {
        // 3. If c is one of + * ? : { } ( ) \ then append U+005C (\) to the end of result.
        switch (c) {
            case '+':
            case '*':
            case '?':
            case ':':
            case '{':
            case '}':
            case '(':
            case ')':
            case '\\':
                result += '\\';
                break;
            default:
                break;
        }
        // 4. Append c to the end of result.
        result += c;
    }
    return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
std::pair<std::string, std::vector<std::string>> generate_regular_expression_and_name_list(
    const std::vector<Part>& part_list, const ParseOptions& options) {
    // 1. Let result be "^".
    std::string result = "^";
    // 2. Let name list be a new list.
    std::vector<std::string> name_list;
    // 3. For each part of part list:
    for (const Part& part : part_list) {
        // 1. If part's type is "fixed-text":
        if (part.type == PartType::FixedText) {
            // 1. If part's modifier is "none", then append the result of running escape a
            //    regexp string given part's value to the end of result.
            if (part.modifier == PartModifier::None) {
                result += escape_regexp_string(part.value);
            }
            // 2. Otherwise: "(?:" + escaped value + ")" + modifier.
            else {
                result += "(?:";
                result += escape_regexp_string(part.value);
                result += ")";
                result += convert_a_modifier_to_a_string(part.modifier);
            }
            // 3. Continue.
            continue;
        }
        // 2. Assert: part's name is not the empty string.
        assert(!part.name.empty());
        // 3. Append part's name to name list.
        name_list.push_back(part.name);
        // 4. Let regexp value be part's value.
        std::string regexp_value = part.value;
        // 5. If part's type is "segment-wildcard", then set regexp value to the result of
        //    running generate a segment wildcard regexp given options.
        if (part.type == PartType::SegmentWildcard) {
            regexp_value = generate_segment_wildcard_regexp(options);
        }
        // 6. Otherwise if part's type is "full-wildcard", then set regexp value to full
        //    wildcard regexp value.
        else if (part.type == PartType::FullWildcard) {
            regexp_value = kFullWildcardRegexpValue;
        }
        // 7. If part's prefix is the empty string and part's suffix is the empty string:
        if (part.prefix.empty() && part.suffix.empty()) {
            // 1. If part's modifier is "none" or "optional", then:
            if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
                // "(" + regexp value + ")" + modifier
                result += "(";
                result += regexp_value;
                result += ")";
                result += convert_a_modifier_to_a_string(part.modifier);
            }
            // 2. Otherwise: "((?:" + regexp value + ")" + modifier + ")"
            else {
                result += "((?:";
                result += regexp_value;
                result += ")";
                result += convert_a_modifier_to_a_string(part.modifier);
                result += ")";
            }
            // 3. Continue.
            continue;
        }
        // 8. If part's modifier is "none" or "optional":
        if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
            // "(?:" + prefix + "(" + regexp value + ")" + suffix + ")" + modifier
            result += "(?:";
            result += escape_regexp_string(part.prefix);
            result += "(";
            result += regexp_value;
            result += ")";
            result += escape_regexp_string(part.suffix);
            result += ")";
            result += convert_a_modifier_to_a_string(part.modifier);
            // 9. Continue.
            continue;
        }
        // 9. Assert: part's modifier is "zero-or-more" or "one-or-more".
        assert(part.modifier == PartModifier::ZeroOrMore ||
               part.modifier == PartModifier::OneOrMore);
        // 10. Assert: part's prefix is not the empty string or part's suffix is not the empty
        //     string.
        assert(!part.prefix.empty() || !part.suffix.empty());
        // 11.-22. "(?:" prefix "((?:" regexp ")(?:" suffix prefix "(?:" regexp "))*)" suffix ")"
        result += "(?:";
        result += escape_regexp_string(part.prefix);
        result += "((?:";
        result += regexp_value;
        result += ")(?:";
        result += escape_regexp_string(part.suffix);
        result += escape_regexp_string(part.prefix);
        result += "(?:";
        result += regexp_value;
        result += "))*)";
        result += escape_regexp_string(part.suffix);
        result += ")";
        // 23. If part's modifier is "zero-or-more" then append "?" to the end of result.
        if (part.modifier == PartModifier::ZeroOrMore) result += "?";
    }
    // 4. Append "$" to the end of result.
    result += "$";
    // 5. Return (result, name list).
    return {std::move(result), std::move(name_list)};
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& part_list,
                                    const ParseOptions& options) {
    // 1. Let result be the empty string.
    std::string result;
    // 2. Let index list be the result of getting the indices for part list.
    // 3. For each index of index list:
    for (std::size_t index = 0; index < part_list.size(); ++index) {
        // 1. Let part be part list[index].
        const Part& part = part_list[index];
        // 2. Let previous part be part list[index - 1] if index is greater than 0, otherwise
        //    let it be null.
        const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
        // 3. Let next part be part list[index + 1] if index is less than index list's size - 1,
        //    otherwise let it be null.
        const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
        // 4. If part's type is "fixed-text" then:
        if (part.type == PartType::FixedText) {
            // 1. If part's modifier is "none" then:
            if (part.modifier == PartModifier::None) {
                // 1. Append the result of running escape a pattern string given part's value.
                result += escape_pattern_string(part.value);
                // 2. Continue.
                continue;
            }
            // 2.-5. "{" + escaped value + "}" + modifier
            result += "{";
            result += escape_pattern_string(part.value);
            result += "}";
            result += convert_a_modifier_to_a_string(part.modifier);
            // 6. Continue.
            continue;
        }
        // 5. Let custom name be true if part's name[0] is not an ASCII digit; otherwise false.
        const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
        // 6. Let needs grouping be true if at least one of the following are true:
        //    part's suffix is not the empty string; part's prefix is not the empty string and
        //    is not options's prefix code point.
        bool needs_grouping = !part.suffix.empty() ||
                              (!part.prefix.empty() && part.prefix != options.prefix_code_point);
        // 7. If all of the following are true: needs grouping is false; custom name is true;
        //    part's type is "segment-wildcard"; part's modifier is "none"; next part is not
        //    null; next part's prefix is the empty string; next part's suffix is the empty
        //    string, then:
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
            part.modifier == PartModifier::None && next_part != nullptr &&
            next_part->prefix.empty() && next_part->suffix.empty()) {
            // 1. If next part's type is "fixed-text": set needs grouping to true if the result
            //    of running is a valid name code point given next part's value's first code
            //    point and the boolean false is true.
            if (next_part->type == PartType::FixedText) {
                if (!next_part->value.empty() &&
                    is_valid_name_code_point(first_code_point(next_part->value), false)) {
                    needs_grouping = true;
                }
            }
            // 2. Otherwise: set needs grouping to true if next part's name[0] is an ASCII
            //    digit.
            else if (!next_part->name.empty() && is_ascii_digit(next_part->name[0])) {
                needs_grouping = true;
            }
        }
        // 8. If all of the following are true: needs grouping is false; part's prefix is the
        //    empty string; previous part is not null; previous part's type is "fixed-text";
        //    previous part's value's last code point is options's prefix code point, then set
        //    needs grouping to true.
        if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
            previous_part->type == PartType::FixedText && !previous_part->value.empty() &&
            !options.prefix_code_point.empty() &&
            previous_part->value.back() == options.prefix_code_point[0]) {
            needs_grouping = true;
        }
        // 9. Assert: part's name is not the empty string or null.
        assert(!part.name.empty());
        // 10. If needs grouping is true, then append "{" to the end of result.
        if (needs_grouping) result += "{";
        // 11. Append the result of running escape a pattern string given part's prefix.
        result += escape_pattern_string(part.prefix);
        // 12. If custom name is true: append ":" and part's name.
        if (custom_name) {
            result += ":";
            result += part.name;
        }
        // 13. If part's type is "regexp" then: "(" + part's value + ")".
        if (part.type == PartType::Regexp) {
            result += "(";
            result += part.value;
            result += ")";
        }
        // 14. Otherwise if part's type is "segment-wildcard" and custom name is false:
        //     "(" + segment wildcard regexp + ")".
        else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += "(";
            result += generate_segment_wildcard_regexp(options);
            result += ")";
        }
        // 15. Otherwise if part's type is "full-wildcard":
        else if (part.type == PartType::FullWildcard) {
            // 1. If custom name is false and one of the following is true: previous part is
            //    null; previous part's type is "fixed-text"; previous part's modifier is not
            //    "none"; needs grouping is true; part's prefix is not the empty string, then
            //    append "*" to the end of result.
            if (!custom_name &&
                (previous_part == nullptr || previous_part->type == PartType::FixedText ||
                 previous_part->modifier != PartModifier::None || needs_grouping ||
                 !part.prefix.empty())) {
                result += "*";
            }
            // 2. Otherwise: "(" + full wildcard regexp value + ")".
            else {
                result += "(";
                result += kFullWildcardRegexpValue;
                result += ")";
            }
        }
        // 16. If all of the following are true: part's type is "segment-wildcard"; custom name
        //     is true; part's suffix is not the empty string; the result of running is a valid
        //     name code point given part's suffix's first code point and the boolean false is
        //     true, then append U+005C (\) to the end of result.
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false)) {
            result += "\\";
        }
        // 17. Append the result of running escape a pattern string given part's suffix.
        result += escape_pattern_string(part.suffix);
        // 18. If needs grouping is true, then append "}" to the end of result.
        if (needs_grouping) result += "}";
        // 19. Append the result of running convert a modifier to a string given part's
        //     modifier to the end of result.
        result += convert_a_modifier_to_a_string(part.modifier);
    }
    // 4. Return result.
    return result;
}

}  // namespace ovra::url_pattern
