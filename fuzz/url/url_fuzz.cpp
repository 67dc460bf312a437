// Parses arbitrary bytes, alone and against a base. Whatever parses must serialise to ASCII,
// and its serialisation must parse back to the same serialisation (the canonical form is a
// fixed point); anything else aborts so that libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

void check_round_trip(const ovra::url::Url& url) {
    const std::string href = url.href();
    for (char c : href) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::fprintf(stderr, "serialisation is not ASCII: %s\n", href.c_str());
            std::abort();
        }
    }
    auto again = ovra::url::parse_url(href);
    if (!again) {
        std::fprintf(stderr, "serialisation does not parse: %s\n", href.c_str());
        std::abort();
    }
    if (again->href() != href) {
        std::fprintf(stderr, "not idempotent:\n  %s\n  %s\n", href.c_str(), again->href().c_str());
        std::abort();
    }
    // Exercise the other read-outs; they must not crash.
    (void)url.origin();
    (void)ovra::url::url_host(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto url = ovra::url::parse_url(input)) check_round_trip(*url);

    static const auto http_base = ovra::url::parse_url("https://user@app.example:8443/a/b?q#f");
    static const auto file_base = ovra::url::parse_url("file:///C:/dir/file");
    static const auto opaque_base = ovra::url::parse_url("mailto:someone@example.com?x");
    for (const auto* base : {&http_base, &file_base, &opaque_base}) {
        if (auto url = ovra::url::parse_url(input, &**base)) check_round_trip(*url);
    }
    return 0;
}
