// The one error type of the URL Pattern and glob layers. The standard throws a TypeError at
// each of these points; here each becomes a PatternError whose kind names the point and whose
// message says which check failed.
#pragma once

#include <cstdint>
#include <string>

namespace ovra::url_pattern {

// Where the standard (https://urlpattern.spec.whatwg.org/) throws.
enum class PatternErrorKind : std::uint8_t {
    Tokenizing,          // "process a tokenizing error" under the strict policy
    RequiredToken,       // "consume a required token" finds another token
    DuplicateGroupName,  // "parse a pattern string": a group name used twice
    Canonicalization,    // a component's encoding callback ("canonicalize a protocol", ...)
    RegularExpression,   // "compile a component": the regular expression cannot be made
    BaseUrl,             // "process a URLPatternInit": the base URL does not parse
    MissingBaseUrl,      // a constructor string without a protocol and without a base URL
    Glob,                // not the standard's: this library's glob syntax
};

struct PatternError {
    PatternErrorKind kind;
    std::string message;
};

}  // namespace ovra::url_pattern
