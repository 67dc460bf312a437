// Runs one function on a new thread with a given stack size and waits for it.
// std::thread cannot set a stack size, so this goes to the system's threads
// (sized_thread_posix.cpp, sized_thread_win32.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>

#include "common/result.hpp"

namespace ovra {

struct ThreadError {
    int code = 0;  // errno on POSIX, GetLastError() on Windows
    // Debug form of the system error: its number and the system's text.
    std::string debug() const {
        return "SystemError(" + std::to_string(code) + ", \"" +
               std::system_category().message(code) + "\")";
    }
};

// Starts `fn` on a thread with `stack_size` bytes of stack and joins it.
Result<void, ThreadError> run_on_sized_thread(std::size_t stack_size, std::function<void()> fn);

}  // namespace ovra
