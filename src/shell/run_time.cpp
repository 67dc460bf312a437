// The asynchronous run time: a small pool of worker threads, made on first use.
//
// The pool is never destroyed and its threads are detached: a task still
// running when the process ends is neither waited for nor stopped.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/shell.hpp"

namespace ovra::shell {
namespace {

class WorkerPool {
  public:
    explicit WorkerPool(unsigned count) {
        for (unsigned i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
    }

    void submit(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            // A task that throws must not take the worker (and the process) down.
            try {
                task();
            } catch (...) {
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

WorkerPool& pool() {
    // Long tasks (the update task blocks on a dialog) must not starve the
    // others, so there are always a few workers even on one core.
    static WorkerPool* instance =
        new WorkerPool(std::clamp(std::thread::hardware_concurrency(), 4u, 8u));
    return *instance;
}

}  // namespace

TaskHandle spawn_task(std::function<void()> task) {
    pool().submit(std::move(task));
    return TaskHandle{};
}

}  // namespace ovra::shell
