#include "common/standard_streams.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

namespace ovra {
namespace {

// Blocks SIGPIPE on this thread for its lifetime, so that a console write to
// a reader that went away fails with EPIPE instead of ending the process; a
// signal raised meanwhile is taken back before the old mask returns.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        masked_ = pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_set_) == 0;
    }
    ~SigpipeBlock() {
        if (!masked_) return;
        // Where SIGPIPE was blocked already, what is pending belongs to the caller.
        sigset_t pending;
        if (raised_ && !sigismember(&old_set_, SIGPIPE) && sigpending(&pending) == 0 &&
            sigismember(&pending, SIGPIPE)) {
            const timespec zero{0, 0};
            (void)sigtimedwait(&pipe_set_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_set_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    void note_raised() { raised_ = true; }

  private:
    sigset_t pipe_set_{}, old_set_{};
    bool masked_ = false;
    bool raised_ = false;
};

// The block that a burst of lines shares, while one is open on this thread.
thread_local SigpipeBlock* burst_block = nullptr;

// Writes the whole line unless the stream is gone; true when it broke because
// its reader went away (EPIPE).
bool write_line(int fd, const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && errno == EPIPE;  // no stream, or it broke: drop the rest silently
        }
    }
    return false;
}

}  // namespace

void reserve_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free number, which is this one.
            if (open("/dev/null", O_RDWR) == -1) return;
        }
    }
}

void write_console_line(int fd, std::string_view text) {
    std::string line(text);
    line += '\n';
    // A reader that went away must not end the process with SIGPIPE: the
    // signal is blocked for the write, by the open burst's block when there
    // is one, else by one of its own.
    if (burst_block) {
        if (write_line(fd, line)) burst_block->note_raised();
    } else {
        SigpipeBlock block;
        if (write_line(fd, line)) block.note_raised();
    }
}

struct ConsoleLineBurst::State {
    SigpipeBlock block;
    SigpipeBlock* outer = nullptr;
};

ConsoleLineBurst::ConsoleLineBurst() : state_(std::make_unique<State>()) {
    state_->outer = burst_block;
    burst_block = &state_->block;
}

ConsoleLineBurst::~ConsoleLineBurst() {
    burst_block = state_->outer;
}

}  // namespace ovra
