// Instructions per address, warm, for callgrind (bench/url/callgrind.sh): parses every line
// of an address file and serialises it, as new URL(input, base).href does. Only calls under
// counted_pass are counted (--toggle-collect); a first pass outside it warms caches and lazily
// built tables, so that one-time set-up is not charged to the addresses.
//
// usage: url_instructions FILE [PASSES]   (FILE as address_set.hpp reads it)
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "address_set.hpp"
#include "url/url.hpp"

namespace {

[[gnu::noinline]] std::size_t parse_all(const std::vector<std::string>& lines,
                                        const ovra::url::Url* base) {
    std::size_t failures = 0;
    for (const std::string& line : lines) {
        auto url = ovra::url::parse_url(line, base);
        if (!url) {
            ++failures;
            continue;
        }
        std::string href = url->href();
        asm volatile("" : : "r"(href.data()) : "memory");
    }
    return failures;
}

// The one function that callgrind counts; kept out of line so that it stays a function.
[[gnu::noinline]] std::size_t counted_pass(const std::vector<std::string>& lines,
                                           const ovra::url::Url* base) {
    return parse_all(lines, base);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [PASSES]\n", argv[0]);
        return 2;
    }
    const ovra::bench::AddressSet set = ovra::bench::load_address_set(argv[1]);
    const int passes = argc > 2 ? std::atoi(argv[2]) : 1;
    if (set.lines.empty() || passes < 1) {
        std::fprintf(stderr, "%s: no addresses\n", argv[1]);
        return 2;
    }
    std::optional<ovra::url::Url> base;
    if (!set.base.empty()) {
        auto parsed = ovra::url::parse_url(set.base);
        if (!parsed) {
            std::fprintf(stderr, "%s: the base does not parse\n", argv[1]);
            return 2;
        }
        base = std::move(*parsed);
    }
    const ovra::url::Url* base_ptr = base ? &*base : nullptr;
    // Warm-up, not counted.
    const std::size_t failures = parse_all(set.lines, base_ptr);
    asm volatile("" : : : "memory");
    for (int i = 0; i < passes; ++i) (void)counted_pass(set.lines, base_ptr);
    std::printf("addresses %zu passes %d failures %zu\n", set.lines.size(), passes, failures);
    return 0;
}
