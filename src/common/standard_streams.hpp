// The process's standard streams: keeping their descriptor numbers taken, and
// console lines written straight to them. standard_streams_posix.cpp and
// standard_streams_win32.cpp hold the two systems' forms.
#pragma once

#include <memory>
#include <string_view>

namespace ovra {

// A process started without standard input, output or error would hand those
// descriptor numbers to the next file it opens, and console lines would land
// in that file (a downloaded installer, say). Parking the null device on them
// keeps "no stream" meaning "the lines go nowhere".
void reserve_standard_streams();

// Writes `text` and a line feed to file descriptor 1 or 2 in one write,
// unbuffered. Without such a stream (closed, or a broken pipe) nothing
// happens; a reader that went away never ends the process.
void write_console_line(int fd, std::string_view text);

// While one is alive, the console lines written on its thread share one guard
// against a reader that went away instead of setting one up per line (the
// download's progress lines). It must end on the thread that made it, and
// before a program is started from that thread, which would inherit it.
class ConsoleLineBurst {
  public:
    ConsoleLineBurst();
    ~ConsoleLineBurst();
    ConsoleLineBurst(const ConsoleLineBurst&) = delete;
    ConsoleLineBurst& operator=(const ConsoleLineBurst&) = delete;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace ovra
