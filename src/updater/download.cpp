#include "updater/download.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "updater/release_buffer.hpp"

namespace ovra::updater {
namespace {

// Runs the observer on a thread of its own, over the part of the release
// buffer that has been filled, so that hashing and writing the release out
// overlap the transfer instead of adding to the receiving thread's work. It
// reads the buffer in place: the buffer must not move while it runs.
class ObserverThread {
  public:
    ObserverThread(const std::uint8_t* base, const ReleaseBytesObserver& observe)
        : base_(base), observe_(observe), thread_([this] { run(); }) {}
    ~ObserverThread() { stop(); }
    ObserverThread(const ObserverThread&) = delete;
    ObserverThread& operator=(const ObserverThread&) = delete;

    // The first `filled` bytes of the buffer hold received bytes.
    void publish(std::size_t filled) {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            filled_ = filled;
            wake = waiting_ && filled_ - seen_ >= kBatchBytes;
        }
        if (wake) changed_.notify_one();
    }

    // Waits until the observer has seen every published byte; its exception,
    // if it threw, is returned. Idempotent.
    std::exception_ptr stop() {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_one();
            thread_.join();
        }
        return failure_;
    }

  private:
    // Fewer, larger pieces for the observer while it keeps pace.
    static constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            waiting_ = true;
            changed_.wait(lock, [&] { return stopping_ || filled_ - seen_ >= kBatchBytes; });
            waiting_ = false;
            const std::size_t begin = seen_;
            const std::size_t end = filled_;
            const bool last = stopping_;
            lock.unlock();
            if (end > begin && !failure_) {
                try {
                    observe_({base_ + begin, end - begin});
                } catch (...) {
                    failure_ = std::current_exception();
                }
            }
            lock.lock();
            seen_ = end;
            if (last && seen_ == filled_) return;
        }
    }

    const std::uint8_t* const base_;
    const ReleaseBytesObserver& observe_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;
    std::size_t seen_ = 0;
    bool waiting_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace

std::string download_status_failure_text(long status) {
    const auto reason = net::reason_phrase(status);
    return "`Download request failed with status: " + std::to_string(status) + " " +
           (reason ? std::string(*reason) : std::string(kUnknownStatusText)) + "`";
}

net::HttpRequest release_request(const AvailableUpdate& update) {
    net::HttpRequest request;
    request.url = update.download_url.serialize();
    request.headers = update.headers;
    net::add_header_unless_present(request.headers, "Accept", "application/octet-stream");
    request.user_agent = kUpdaterUserAgent;
    request.verify_peer = !update.settings.dangerous_accept_invalid_certs;
    request.verify_host = !update.settings.dangerous_accept_invalid_hostnames;
    request.ca_file = update.ca_file;
    request.max_body_bytes = kMaxReleaseBytes;
    // Fewer reads where the transport allows larger pieces (plain HTTP).
    request.receive_buffer_bytes = 512 * 1024;
    return request;
}

Result<std::vector<std::uint8_t>, UpdateError> download_release(
    const AvailableUpdate& update, const ChunkCallback& on_chunk,
    const DownloadFinishedCallback& on_finished, const ReleaseBytesObserver& observe,
    std::uint64_t max_bytes) {
    net::HttpRequest request = release_request(update);
    request.max_body_bytes = max_bytes;

    std::optional<std::uint64_t> total;
    std::vector<std::uint8_t> release;
    // Received but not yet reported as a chunk.
    std::size_t gathered = 0;
    // Nothing may unwind through the HTTP client's C callbacks: an exception
    // (a callback's own, or no memory for the buffer) is kept and rethrown
    // once the transfer has returned.
    std::exception_ptr pending;
    // Set while the observer runs on its own thread (the buffer then holds
    // the whole announced length and does not move).
    std::optional<ObserverThread> observer;
    const auto stop_observer = [&] {
        if (!observer) return;
        if (auto failure = observer->stop(); failure && !pending) pending = failure;
        observer.reset();
    };

    const auto on_head = [&](const net::HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299) return false;
        if (const auto length = head.header("Content-Length"))
            total = parse_content_length(*length);
        if (total) {
            // A further head (after a redirect) may reserve anew.
            stop_observer();
            // Room for the announced size up front, so the buffer is not moved
            // again and again as it grows. The HTTP client has refused a size
            // over the bound already; a refusal here only means growing as we go.
            try {
                release.reserve(static_cast<std::size_t>(std::min(*total, max_bytes)));
                advise_release_buffer(release.data(), release.capacity());
                if (observe && release.empty() && release.capacity() > 0)
                    observer.emplace(release.data(), observe);
            } catch (const std::bad_alloc&) {
            } catch (const std::system_error&) {
                // No thread to spare: the observer runs on this one.
            }
        }
        return true;
    };
    const auto report = [&] {
        if (on_chunk) on_chunk(gathered, total);
        gathered = 0;
    };
    const auto on_data = [&](const std::uint8_t* data, std::size_t length) {
        if (pending) return;
        try {
            // More than was announced would move the buffer under the observer.
            if (observer && length > release.capacity() - release.size()) stop_observer();
            release.insert(release.end(), data, data + length);
            if (observer) {
                observer->publish(release.size());
            } else if (observe) {
                observe({data, length});
            }
            gathered += length;
            if (gathered >= kChunkBytes) report();
        } catch (...) {
            pending = std::current_exception();
        }
    };

    auto head = net::http_get_streamed(request, on_head, on_data);
    stop_observer();
    if (pending) std::rethrow_exception(pending);
    if (!head) return fail(UpdateError{UpdateErrorKind::Network, head.error().message});
    if (head->status < 200 || head->status > 299) {
        return fail(
            UpdateError{UpdateErrorKind::Status, download_status_failure_text(head->status)});
    }
    if (gathered > 0) report();
    if (on_finished) on_finished();
    return release;
}

}  // namespace ovra::updater
