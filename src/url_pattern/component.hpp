// URL Pattern standard: one compiled component of a URL pattern.
// https://urlpattern.spec.whatwg.org/#component
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "url_pattern/pattern_error.hpp"
#include "url_pattern/pattern_parser.hpp"

namespace re2 {
class RE2;
}

namespace ovra::url_pattern {

struct Component {
    std::string pattern_string;
    // The standard's regular expression, translated to RE2 (RE2 objects are not copyable, and
    // a compiled component is shared read-only).
    std::shared_ptr<const re2::RE2> regular_expression;
    std::vector<std::string> group_name_list;
    bool has_regexp_groups = false;
};

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Component, PatternError> compile_component(std::string_view input,
                                                  const EncodingCallback& encoding_callback,
                                                  const ParseOptions& options);

// RegExpBuiltinExec of a component's expression on `input`: nothing when it does not match,
// else the capture groups in order (a group that did not take part is nothing).
std::optional<std::vector<std::optional<std::string>>> exec_component(const Component& component,
                                                                      std::string_view input);
// The same without extracting groups, which lets RE2 take its fastest path.
bool test_component(const Component& component, std::string_view input);

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_a_special_scheme(const Component& protocol_component);

}  // namespace ovra::url_pattern
