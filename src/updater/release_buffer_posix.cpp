#ifndef _WIN32

#include <sys/mman.h>

#include <cstdint>

#include "updater/release_buffer.hpp"

namespace ovra::updater {

void advise_release_buffer(std::uint8_t* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    // Transparent huge pages (Linux), asked for on the whole 2 MiB pages
    // inside the buffer; the system may decline, and nothing changes but speed.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace ovra::updater

#endif
