// The one error type of the URL Pattern and glob layers. The standard throws a TypeError at
// each of these points; here each becomes a PatternError whose message says which check failed.
#pragma once

#include <string>

namespace ovra::url_pattern {

struct PatternError {
    std::string message;
};

}  // namespace ovra::url_pattern
