// Input: a pattern, then optionally "\n" and an address, then optionally "\n" and a base.
// The first byte's low bit selects ignoreCase. Beyond "no crash, no hang", it checks that a
// compiled pattern's normalised component strings compile again to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"
#include "url_pattern/glob.hpp"
#include "url_pattern/url_pattern.hpp"

using namespace ovra::url_pattern;

namespace {

void check_round_trip(const UrlPattern& pattern) {
    // Init processing strips one ":" after the protocol and one "?" or "#" before the search
    // and hash; give it one to strip so that the pattern strings arrive as they are.
    UrlPatternInit init;
    init.protocol = pattern.protocol() + ":";
    init.username = pattern.username();
    init.password = pattern.password();
    init.hostname = pattern.hostname();
    init.port = pattern.port();
    init.pathname = pattern.pathname();
    init.search = "?" + pattern.search();
    init.hash = "#" + pattern.hash();
    auto again = UrlPattern::create(init);
    if (!again) {
        // The standard's own gap: an escaped "\[" makes a hostname an IPv6
        // literal (so "[" passes), but the generated pattern string drops the
        // escape, and a bare "[" is then a forbidden host code point.
        if (pattern.hostname().find('[') != std::string::npos) return;
        std::abort();
    }
    // Another gap: the default-port rule sees the port as written, so "0443" (or "443" and
    // then what the port parser stops at) passes it and is canonicalised to "443", which the
    // rule drops when it runs again.
    std::string port = pattern.port();
    const auto default_port = ovra::url::default_port(pattern.protocol());
    if (ovra::url::is_special_scheme(pattern.protocol()) && default_port &&
        port == std::to_string(*default_port)) {
        port.clear();
    }
    if (again->protocol() != pattern.protocol() || again->username() != pattern.username() ||
        again->password() != pattern.password() || again->hostname() != pattern.hostname() ||
        again->port() != port || again->pathname() != pattern.pathname() ||
        again->search() != pattern.search() || again->hash() != pattern.hash()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Options options{(data[0] & 1) != 0};
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t first = input.find('\n');
    const std::string_view text = input.substr(0, first);
    std::string_view address;
    std::optional<std::string_view> base;
    if (first != std::string_view::npos) {
        address = input.substr(first + 1);
        const std::size_t second = address.find('\n');
        if (second != std::string_view::npos) {
            base = address.substr(second + 1);
            address = address.substr(0, second);
        }
    }

    auto pattern = UrlPattern::create(text, base, options);
    if (pattern) {
        const bool matched = pattern->test(address, base);
        const auto result = pattern->exec(address, base);
        if (matched != result.has_value()) std::abort();
        check_round_trip(*pattern);
    }
    if (auto origin = parse_origin_pattern(text)) (void)(*origin)->test(address);

    if (auto glob = GlobPattern::parse(text)) (void)glob->matches(address);
    return 0;
}
