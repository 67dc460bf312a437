#include "url_pattern/component.hpp"

#include <re2/re2.h>

#include <array>

#include "url_pattern/regexp_translation.hpp"

namespace ovra::url_pattern {

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Component, PatternError> compile_component(std::string_view input,
                                                  const EncodingCallback& encoding_callback,
                                                  const ParseOptions& options) {
    // 1. Let part list be the result of running parse a pattern string given input, options,
    //    and encoding callback.
    auto part_list = parse_pattern_string(input, options, encoding_callback);
    OVRA_RETURN_IF_ERROR(part_list);
    // 2. Let (regular expression string, name list) be the result of running generate a
    //    regular expression and name list given part list and options.
    auto [regular_expression_string, name_list] =
        generate_regular_expression_and_name_list(*part_list, options);
    // 3.-5. Let flags be "vi" when options's ignore case is true, otherwise "v".
    // 6. Let regular expression be RegExpCreate(regular expression string, flags). If this
    //    throws an exception, catch it, and throw a TypeError.
    // NOTE: the expression is translated to RE2 syntax (linear-time matching); what RE2
    // cannot express is refused here, as an invalid expression would be.
    auto translated = translate_regexp_to_re2(regular_expression_string, options.ignore_case);
    OVRA_RETURN_IF_ERROR(translated);
    RE2::Options re2_options;
    re2_options.set_encoding(RE2::Options::EncodingUTF8);
    re2_options.set_case_sensitive(!options.ignore_case);
    re2_options.set_log_errors(false);
    auto regular_expression = std::make_shared<const RE2>(translated->pattern, re2_options);
    if (!regular_expression->ok()) {
        return fail(PatternError{PatternErrorKind::RegularExpression,
                                 "unsupported regular expression: " + regular_expression->error()});
    }
    if (static_cast<std::size_t>(regular_expression->NumberOfCapturingGroups()) !=
        name_list.size()) {
        return fail(PatternError{PatternErrorKind::RegularExpression,
                                 "invalid regular expression: unexpected capturing groups"});
    }
    // 7. Let pattern string be the result of running generate a pattern string given part
    //    list and options.
    std::string pattern_string = generate_pattern_string(*part_list, options);
    // 8. Let has regexp groups be false.
    bool has_regexp_groups = false;
    // 9. For each part of part list: if part's type is "regexp", then set has regexp groups
    //    to true.
    for (const Part& part : *part_list) {
        if (part.type == PartType::Regexp) has_regexp_groups = true;
    }
    // 10. Return a new component whose pattern string is pattern string, regular expression is
    //     regular expression, group name list is name list, and has regexp groups is has
    //     regexp groups.
    return Component{std::move(pattern_string), std::move(regular_expression), std::move(name_list),
                     has_regexp_groups};
}

std::optional<std::vector<std::optional<std::string>>> exec_component(const Component& component,
                                                                      std::string_view input) {
    const RE2& re = *component.regular_expression;
    const int groups = re.NumberOfCapturingGroups();
    std::vector<re2::StringPiece> submatches(static_cast<std::size_t>(groups) + 1);
    if (!re.Match(re2::StringPiece(input.data(), input.size()), 0, input.size(), RE2::ANCHOR_BOTH,
                  submatches.data(), groups + 1)) {
        return std::nullopt;
    }
    std::vector<std::optional<std::string>> result;
    result.reserve(static_cast<std::size_t>(groups));
    for (int i = 1; i <= groups; ++i) {
        const auto& piece = submatches[static_cast<std::size_t>(i)];
        if (piece.data() == nullptr) {
            result.emplace_back(std::nullopt);
        } else {
            result.emplace_back(std::string(piece.data(), piece.size()));
        }
    }
    return result;
}

bool test_component(const Component& component, std::string_view input) {
    return component.regular_expression->Match(re2::StringPiece(input.data(), input.size()), 0,
                                               input.size(), RE2::ANCHOR_BOTH, nullptr, 0);
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_a_special_scheme(const Component& protocol_component) {
    // 1. Let special scheme list be a list populated with all of the special schemes.
    static constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                                        "https", "ws",   "wss"};
    // 2. For each scheme of special scheme list:
    for (std::string_view scheme : kSpecialSchemes) {
        // 1. Let test result be RegExpBuiltinExec(protocol component's regular expression,
        //    scheme).
        // 2. If test result is not null, then return true.
        if (test_component(protocol_component, scheme)) return true;
    }
    // 3. Return false.
    return false;
}

}  // namespace ovra::url_pattern
