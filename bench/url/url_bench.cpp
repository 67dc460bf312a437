// Parse cost of the address forms the client sees most: product pages, relative links,
// international names (through libidn2) and opaque schemes.
#include <benchmark/benchmark.h>

#include "url/url.hpp"

namespace {

void parse(benchmark::State& state, const char* input, const char* base_text) {
    const auto base = base_text != nullptr ? ovra::url::parse_url(base_text)
                                           : ovra::url::parse_url("about:blank");
    const ovra::url::Url* base_ptr = base_text != nullptr ? &*base : nullptr;
    for (auto _ : state) {
        auto url = ovra::url::parse_url(input, base_ptr);
        benchmark::DoNotOptimize(url);
    }
}

BENCHMARK_CAPTURE(parse, product_page, "https://app.example.com/workspace/42?tab=files#top",
                  nullptr);
BENCHMARK_CAPTURE(parse, relative_link, "../files/report.pdf?v=2",
                  "https://app.example.com/workspace/42/overview");
BENCHMARK_CAPTURE(parse, idna_host,
                  "https://b\xC3\xBC"
                  "cher.example/kapitel",
                  nullptr);
BENCHMARK_CAPTURE(parse, ipv6_host, "http://[2001:db8::1]:8080/", nullptr);
BENCHMARK_CAPTURE(parse, opaque_data, "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==", nullptr);

}  // namespace
