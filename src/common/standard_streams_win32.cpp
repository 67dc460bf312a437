#include "common/standard_streams.hpp"

#include <io.h>

#include <string>

namespace ovra {

// Windows hands a missing stream no descriptor number of its own that a later
// file could take, so there is nothing to reserve.
void reserve_standard_streams() {}

void write_console_line(int fd, std::string_view text) {
    std::string line(text);
    line += '\n';
    // A windowed program usually has no console: the write then fails and is dropped.
    (void)_write(fd, line.data(), static_cast<unsigned>(line.size()));
}

// No signal ends a Windows process on a broken pipe, so there is nothing to guard.
struct ConsoleLineBurst::State {};
ConsoleLineBurst::ConsoleLineBurst() = default;
ConsoleLineBurst::~ConsoleLineBurst() = default;

}  // namespace ovra
