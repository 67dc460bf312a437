// Translation of the ECMAScript regular expressions that the URL Pattern standard generates
// (compiled there with the "v" flag) into RE2 syntax, so that matching runs in linear time.
//
// The generator itself emits only groups, non-capturing groups, escaped characters, "[^…]+?"
// and ".*"; custom regexp groups written in a pattern bring in the rest of the ECMAScript
// syntax, which is parsed here as the "v" flag defines it (so a pattern that an ECMAScript
// engine would reject is rejected too).
//
// The "v" flag's nested classes and class set operations ("&&", "--") are computed here
// into one plain class, so RE2 still sees a single set of code points; the properties they
// combine come from ICU's Unicode data, as does the simple case folding that ignore case
// applies to each operand first (https://tc39.es/ecma262/#sec-compiletocharset).
//
// NOTE: what RE2 cannot express is refused with an error rather than approximated:
// lookahead and lookbehind assertions, backreferences (numbered and named), the "v" flag's
// string literals ("\q{…}"), properties of strings and binary Unicode properties other than
// Any and ASCII, script names given by their short alias, and counted repetition above 1000.
// A named group "(?<name>…)" is kept as a non-capturing group: the standard reports groups by
// its own name list, which a named group would only shift.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "url_pattern/pattern_error.hpp"

namespace ovra::url_pattern {

struct TranslatedRegexp {
    std::string pattern;        // RE2 syntax, UTF-8
    std::size_t capture_count;  // capturing groups in the translation
};

// `ecmascript` is a complete pattern (the text between the slashes of a literal);
// `ignore_case` is the "i" flag, which RE2 is then given as its case-insensitive option.
Result<TranslatedRegexp, PatternError> translate_regexp_to_re2(std::string_view ecmascript,
                                                               bool ignore_case = false);

}  // namespace ovra::url_pattern
