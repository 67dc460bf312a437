// URL Pattern standard: URL patterns, their creation and matching.
// https://urlpattern.spec.whatwg.org/
//
// Matching runs on RE2, in time linear in the address; see regexp_translation.hpp for the
// custom regexp groups that are refused because RE2 cannot express them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "url_pattern/component.hpp"
#include "url_pattern/pattern_error.hpp"
#include "url_pattern/url_pattern_init.hpp"

namespace ovra::url_pattern {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct Options {
    bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct ComponentResult {
    std::string input;
    // In the order of the component's groups; a group that did not take part has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;

    // The value of the group called `name`, if it exists and took part.
    std::optional<std::string> group(std::string_view name) const;
};

using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

namespace detail {
struct MatchInputs;
}

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct UrlPatternResult {
    std::vector<UrlPatternInput> inputs;
    ComponentResult protocol;
    ComponentResult username;
    ComponentResult password;
    ComponentResult hostname;
    ComponentResult port;
    ComponentResult pathname;
    ComponentResult search;
    ComponentResult hash;
};

// https://urlpattern.spec.whatwg.org/#url-pattern
// Copies share the compiled expressions, which are immutable.
class UrlPattern {
  public:
    // https://urlpattern.spec.whatwg.org/#url-pattern-create with a constructor string.
    static Result<UrlPattern, PatternError> create(std::string_view constructor_string,
                                                   std::optional<std::string_view> base_url = {},
                                                   Options options = {});
    // https://urlpattern.spec.whatwg.org/#url-pattern-create with a URLPatternInit.
    static Result<UrlPattern, PatternError> create(const UrlPatternInit& init,
                                                   Options options = {});

    // https://urlpattern.spec.whatwg.org/#dom-urlpattern-test
    bool test(std::string_view input, std::optional<std::string_view> base_url = {}) const;
    bool test(const UrlPatternInit& input) const;

    // https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec
    std::optional<UrlPatternResult> exec(std::string_view input,
                                         std::optional<std::string_view> base_url = {}) const;
    std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

    // The normalised pattern string of each component.
    const std::string& protocol() const { return protocol_.pattern_string; }
    const std::string& username() const { return username_.pattern_string; }
    const std::string& password() const { return password_.pattern_string; }
    const std::string& hostname() const { return hostname_.pattern_string; }
    const std::string& port() const { return port_.pattern_string; }
    const std::string& pathname() const { return pathname_.pattern_string; }
    const std::string& search() const { return search_.pattern_string; }
    const std::string& hash() const { return hash_.pattern_string; }

    // https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
    bool has_regexp_groups() const;

  private:
    UrlPattern() = default;
    static Result<UrlPattern, PatternError> create_from_init(const UrlPatternInit& init,
                                                             Options options);
    std::optional<UrlPatternResult> match(const detail::MatchInputs& inputs,
                                          bool want_result) const;

    Component protocol_;
    Component username_;
    Component password_;
    Component hostname_;
    Component port_;
    Component pathname_;
    Component search_;
    Component hash_;
};

// Compiles the origin pattern of an access grant: a constructor string without a base address,
// whose search and hash match anything when left out or empty, and whose pathname matches
// anything when left out, empty or "/".
Result<std::shared_ptr<const UrlPattern>, PatternError> parse_origin_pattern(std::string_view text);

}  // namespace ovra::url_pattern
