// The dialog service for native callers: the request is shown from the main
// loop, and the caller (often a worker thread) waits on the future.
#include <atomic>
#include <memory>
#include <utility>

#include "shell/app_core.hpp"
#include "shell/plugins/plugins.hpp"

namespace ovra::shell {
namespace {

// Fulfils the promise exactly once; a reply that is dropped unanswered (the
// loop ended, the dialog never showed) counts as "not OK".
class DialogReply {
  public:
    std::future<bool> future() { return promise_.get_future(); }
    void answer(bool ok) {
        if (!answered_.exchange(true)) promise_.set_value(ok);
    }
    ~DialogReply() { answer(false); }

  private:
    std::promise<bool> promise_;
    std::atomic<bool> answered_{false};
};

}  // namespace

std::future<bool> show_message_dialog(const AppHandle& app, MessageDialogOptions options) {
    auto reply = std::make_shared<DialogReply>();
    std::future<bool> result = reply->future();
    MessageDialogRequest request{
        std::move(options.title), std::move(options.message), options.kind,
        options.ok_label.empty() ? kDefaultDialogOkLabel : std::move(options.ok_label),
        std::move(options.cancel_label)};
    std::shared_ptr<AppCore> core = app.core().shared_from_this();
    core->backend().post([core, reply, request = std::move(request)]() mutable {
        core->backend().show_message_dialog(std::move(request),
                                            [reply](bool ok) { reply->answer(ok); });
    });
    return result;
}

}  // namespace ovra::shell
