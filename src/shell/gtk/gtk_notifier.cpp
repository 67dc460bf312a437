// Desktop notifications through libnotify: a Notify call on the session bus's
// org.freedesktop.Notifications service.
//
// Showing a notification is a blocking D-Bus round trip (and, when no service
// runs yet, an activation attempt), so it runs on a worker of the run time,
// one at a time; the answer goes back to the main loop.
#include <libnotify/notify.h>

#include <memory>
#include <mutex>
#include <utility>

#include "shell/gtk/gtk_backend.hpp"

namespace ovra::shell::gtk {
namespace {

std::mutex notify_mutex;

Result<void, ShellError> show_now(const std::string& app_name, const NotificationRequest& request) {
    std::lock_guard lock(notify_mutex);
    if (!notify_is_initted() && !notify_init(app_name.empty() ? "shell" : app_name.c_str())) {
        return fail(
            ShellError{ShellErrorKind::Notification, "the notification service cannot be reached"});
    }
    NotifyNotification* notification = notify_notification_new(
        request.title.c_str(), request.body.empty() ? nullptr : request.body.c_str(), nullptr);
    GError* error = nullptr;
    const gboolean shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (!shown) {
        ShellError failure{ShellErrorKind::Notification,
                           error ? error->message : "the notification was refused"};
        if (error) g_error_free(error);
        return fail(std::move(failure));
    }
    return Ok{};
}

}  // namespace

void send_notification(std::string app_name, NotificationRequest request,
                       std::function<void(Result<void, ShellError>)> done) {
    (void)spawn_task([app_name = std::move(app_name), request = std::move(request),
                      done = std::move(done)]() mutable {
        auto sent = std::make_shared<Result<void, ShellError>>(show_now(app_name, request));
        post_to_main_loop([sent, done = std::move(done)] { done(std::move(*sent)); });
    });
}

}  // namespace ovra::shell::gtk
