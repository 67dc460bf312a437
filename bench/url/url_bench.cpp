// Parse cost of the address forms the client sees most: product pages, relative links,
// international names (through ICU) and opaque schemes; and the throughput over a set of realistic
// addresses (addresses.txt), which node_url_bench.mjs times with Node's URL. Instructions per
// address, the figure that does not depend on the machine, come from callgrind.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

std::vector<std::string> load_addresses() {
    std::vector<std::string> out;
    std::ifstream in(std::string(OVRA_SOURCE_DIR) + "/bench/url/addresses.txt");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') out.push_back(line);
    }
    return out;
}

// One iteration parses the whole set and serialises each address, as new URL(...).href does.
void parse_address_set(benchmark::State& state) {
    static const std::vector<std::string> addresses = load_addresses();
    if (addresses.empty()) {
        state.SkipWithError("bench/url/addresses.txt is missing or empty");
        return;
    }
    for (auto _ : state) {
        for (const auto& text : addresses) {
            auto url = ovra::url::parse_url(text);
            if (!url) std::abort();  // every address in the set is valid
            auto href = url->href();
            benchmark::DoNotOptimize(href);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(addresses.size()));
}
BENCHMARK(parse_address_set);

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
