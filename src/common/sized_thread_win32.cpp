#include "common/sized_thread.hpp"

#include <windows.h>

namespace ovra {

Result<void, ThreadError> run_on_sized_thread(std::size_t stack_size, std::function<void()> fn) {
    auto body = [](LPVOID arg) -> DWORD {
        (*static_cast<std::function<void()>*>(arg))();
        return 0;
    };
    // The size is the stack's reservation, as a thread's stack size means on
    // POSIX; without the flag it would only be the initial commit.
    HANDLE thread =
        CreateThread(nullptr, stack_size, body, &fn, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return fail(ThreadError{static_cast<int>(GetLastError())});
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return Ok{};
}

}  // namespace ovra
