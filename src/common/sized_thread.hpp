// Runs one function on a new thread with a given stack size and waits for it.
// std::thread cannot set a stack size, so this goes to the system's threads.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include <pthread.h>

#include "common/result.hpp"

namespace ovra {

struct ThreadError {
    int code = 0;
    // Debug form of the system error: its number and the system's text.
    std::string debug() const {
        return "SystemError(" + std::to_string(code) + ", \"" + std::strerror(code) + "\")";
    }
};

// Starts `fn` on a thread with `stack_size` bytes of stack and joins it.
inline Result<void, ThreadError> run_on_sized_thread(std::size_t stack_size,
                                                     std::function<void()> fn) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return fail(ThreadError{rc});
    if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) {
        pthread_attr_destroy(&attr);
        return fail(ThreadError{rc});
    }
    auto body = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, body, &fn);
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(ThreadError{rc});
    pthread_join(thread, nullptr);
    return Ok{};
}

}  // namespace ovra
