// The memory that holds a downloaded release, behind one seam:
// release_buffer_posix.cpp and release_buffer_win32.cpp hold each system's form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovra::updater {

// Tells the system that `size` bytes at `data`, reserved for a whole release
// and not touched yet, will be filled from start to end. Only a hint: where
// the system offers large pages for such memory, filling it then takes a few
// hundred page faults instead of one per 4 KiB page, which on a loaded
// machine costs more than the transfer itself.
void advise_release_buffer(std::uint8_t* data, std::size_t size);

}  // namespace ovra::updater
