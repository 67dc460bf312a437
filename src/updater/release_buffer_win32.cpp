#ifdef _WIN32

#include "updater/release_buffer.hpp"

namespace ovra::updater {

// Large pages on Windows need the "Lock pages in memory" privilege, which a
// user's account does not hold: the buffer stays as the allocator made it.
void advise_release_buffer(std::uint8_t*, std::size_t) {}

}  // namespace ovra::updater

#endif
