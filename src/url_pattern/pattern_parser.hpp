// URL Pattern standard: parts, options, the pattern-string parser and the two generators
// (part list to regular expression, part list to normalised pattern string).
// https://urlpattern.spec.whatwg.org/#parsing-pattern-strings
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "url_pattern/pattern_error.hpp"

namespace ovra::url_pattern {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
    PartType type = PartType::FixedText;
    std::string value;
    PartModifier modifier = PartModifier::None;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options
struct ParseOptions {
    std::string delimiter_code_point;  // one ASCII code point or empty
    std::string prefix_code_point;     // one ASCII code point or empty
    bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options
inline ParseOptions default_options() {
    return {"", "", false};
}
// https://urlpattern.spec.whatwg.org/#hostname-options
inline ParseOptions hostname_options() {
    return {".", "", false};
}
// https://urlpattern.spec.whatwg.org/#pathname-options
inline ParseOptions pathname_options() {
    return {"/", "/", false};
}

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = std::function<Result<std::string, PatternError>(std::string_view)>;

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
inline constexpr std::string_view kFullWildcardRegexpValue = ".*";

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>, PatternError> parse_pattern_string(
    std::string_view input, const ParseOptions& options, const EncodingCallback& encoding_callback);

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
// The expression is in ECMAScript syntax, as the standard writes it.
std::pair<std::string, std::vector<std::string>> generate_regular_expression_and_name_list(
    const std::vector<Part>& part_list, const ParseOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& part_list,
                                    const ParseOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const ParseOptions& options);

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

}  // namespace ovra::url_pattern
