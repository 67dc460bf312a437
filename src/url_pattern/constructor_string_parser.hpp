// URL Pattern standard: the constructor string parser, which splits a pattern written as one
// URL-like string into component pattern strings.
// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
#pragma once

#include <string_view>

#include "common/result.hpp"
#include "url_pattern/pattern_error.hpp"
#include "url_pattern/url_pattern_init.hpp"

namespace ovra::url_pattern {

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<UrlPatternInit, PatternError> parse_constructor_string(std::string_view input);

}  // namespace ovra::url_pattern
