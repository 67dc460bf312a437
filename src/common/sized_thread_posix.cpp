/*
 * Runs `fn` on a pthread whose stack size is carried by an attribute object, which is destroyed on
 * every path once initialised; the caller waits in the join.
 */
#include "common/sized_thread.hpp"

#include <pthread.h>

namespace ovra {

Result<void, ThreadError> run_on_sized_thread(std::size_t stack_size, std::function<void()> fn) {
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
    // `&fn` points into this frame; the join below keeps it alive until the thread has finished
    // with it.
    const int rc = pthread_create(&thread, &attr, body, &fn);
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(ThreadError{rc});
    pthread_join(thread, nullptr);
    return Ok{};
}

}  // namespace ovra
