// The memory a parsed address keeps (the record's size and the heap it owns), and the heap
// allocations that parsing and serialising it cost, over an address file.
//
// usage: url_memory FILE   (the same files as url_instructions)
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "address_set.hpp"
#include "url/url.hpp"

namespace {

// Usable bytes held by every global operator new allocation in the process; malloc_usable_size
// counts the allocator's rounding too, not just the requested size.
std::size_t live_bytes = 0;
// Never decreases: a count of allocations, not of live blocks.
std::size_t allocations = 0;

void* counted_allocate(std::size_t size) {
    // A zero-byte request still gets a distinct non-null pointer, as operator new requires.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    live_bytes += malloc_usable_size(p);
    ++allocations;
    return p;
}

void counted_free(void* p) {
    if (p == nullptr) return;
    // The usable size is read before free, since it cannot be read afterwards.
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

// Replacing the global operators routes every allocation, strings and vectors included, through
// the counters; the sized deletes ignore their size so totals stay balanced.
void* operator new(std::size_t size) {
    return counted_allocate(size);
}
void* operator new[](std::size_t size) {
    return counted_allocate(size);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const auto [lines, base_text] = ovra::bench::load_address_set(argv[1]);
    std::optional<ovra::url::Url> base;
    if (!base_text.empty()) {
        // A base that fails to parse is dropped silently, and relative lines then parse without
        // one.
        if (auto parsed = ovra::url::parse_url(base_text)) base = std::move(*parsed);
    }
    const ovra::url::Url* base_ptr = base ? &*base : nullptr;
    std::vector<ovra::url::Url> kept;
    // Reserved before the snapshot so the vector's own buffer is not charged to heap kept.
    kept.reserve(lines.size());

    const std::size_t live_before = live_bytes;
    const std::size_t allocations_before = allocations;
    for (const std::string& line : lines) {
        // Failed lines are skipped and not counted; moving into kept keeps each address's heap
        // alive, while temporaries freed during parsing drop out of the delta.
        if (auto url = ovra::url::parse_url(line, base_ptr)) kept.push_back(std::move(*url));
    }
    const std::size_t heap = live_bytes - live_before;
    const std::size_t parse_allocations = allocations - allocations_before;

    const std::size_t href_before = allocations;
    // Each href string is freed at once, so only the allocation count is measured here.
    for (const auto& url : kept) {
        std::string href = url.href();
        asm volatile("" : : "r"(href.data()) : "memory");
    }
    const std::size_t href_allocations = allocations - href_before;

    // With no parsed addresses n is 0 and the per-address figures print as nan or inf.
    const double n = static_cast<double>(kept.size());
    std::printf(
        "%zu addresses: sizeof(Url) %zu, heap kept %.1f bytes, allocations %.2f parse + "
        "%.2f href per address\n",
        kept.size(), sizeof(ovra::url::Url), static_cast<double>(heap) / n,
        static_cast<double>(parse_allocations) / n, static_cast<double>(href_allocations) / n);
    return 0;
}
