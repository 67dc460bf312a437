// Glob patterns over window and webview labels: "*" matches any run of characters, "?" one
// character, "[...]" one character of a class ("[!...]" or "[^...]" one outside it, "a-z" a
// range, a leading "]" itself), and "\" makes the next character literal. Matching is
// case-sensitive and covers the whole label.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "url_pattern/pattern_error.hpp"

namespace ovra::url_pattern {

class GlobPattern {
  public:
    static Result<GlobPattern, PatternError> parse(std::string_view text);

    // Time is bounded by label length times pattern length: a failed match after a "*" resumes
    // from the latest "*" only, never from every earlier one.
    bool matches(std::string_view label) const;

    const std::string& text() const { return text_; }

  private:
    enum class Kind { Literal, AnyOne, AnyRun, Class };
    struct Element {
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };
    bool element_matches(const Element& element, char32_t c) const;

    std::string text_;
    std::vector<Element> elements_;
};

// The label pattern of an access grant.
Result<GlobPattern, PatternError> parse_window_pattern(std::string_view text);

}  // namespace ovra::url_pattern
