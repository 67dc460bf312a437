// Desktop notifications: a Notify call on the session bus's
// org.freedesktop.Notifications service, made asynchronously on the main loop.
//
// Every request settles within kAnswerBound, whether the service answers,
// refuses, or never answers at all (a hung server, or an activation that
// never completes): the page's promise must not wait on the desktop.
#include <gio/gio.h>

#include <memory>
#include <utility>

#include "shell/gtk/desktop_notifications.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace ovra::shell::gtk {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr guint kAnswerBoundSeconds = 10;
// Longer than the bound: the bound's own timer ends a request, with its own text.
constexpr int kCallTimeoutMs = static_cast<int>(kAnswerBoundSeconds + 5) * 1000;

using Done = std::function<void(Result<void, ShellError>)>;

}  // namespace

// Main thread only.
struct NotifierState {
    NotifierState() = default;
    ~NotifierState() { unwatch(); }
    NotifierState(const NotifierState&) = delete;
    NotifierState& operator=(const NotifierState&) = delete;

    void unwatch() {
        if (!watched) return;
        g_dbus_connection_signal_unsubscribe(watched, closed_watch);
        g_dbus_connection_signal_unsubscribe(watched, owner_watch);
        g_object_unref(watched);
        watched = nullptr;
    }

    NotificationSlots slots{kMaxOpenNotifications};
    // The session bus is process-wide: its connection is GLib's shared one,
    // and this backend's watch on it is its own.
    GDBusConnection* watched = nullptr;  // our reference
    guint closed_watch = 0;
    guint owner_watch = 0;
};

std::shared_ptr<NotifierState> new_notifier_state() {
    return std::make_shared<NotifierState>();
}

namespace {

using WeakState = std::weak_ptr<NotifierState>;

struct Pending {
    std::shared_ptr<NotifierState> state;
    std::string app_name;
    NotificationRequest request;
    Done done;
    GCancellable* cancellable = g_cancellable_new();
    guint timer = 0;
    bool timed_out = false;

    ~Pending() {
        if (timer) g_source_remove(timer);
        g_object_unref(cancellable);
    }
};

Result<void, ShellError> failure(std::string message) {
    return fail(ShellError{ShellErrorKind::Notification, std::move(message)});
}

// The last step of every request: frees its slot unless it was shown.
void settle(Pending* pending, GError* error, const char* fallback) {
    std::unique_ptr<Pending> owned(pending);
    owned->state->slots.failed();
    std::string message = owned->timed_out ? "the notification service did not answer within " +
                                                 std::to_string(kAnswerBoundSeconds) + " s"
                                           : (error ? error->message : fallback);
    if (error) g_error_free(error);
    owned->done(failure(std::move(message)));
}

void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
    const auto state = static_cast<WeakState*>(data)->lock();
    if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    state->slots.closed(id);
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, gpointer data) {
    if (const auto state = static_cast<WeakState*>(data)->lock()) state->slots.server_changed();
}

void drop_weak_state(gpointer data) {
    delete static_cast<WeakState*>(data);
}

// Once per connection: the service's closings free slots, and a new service
// has none of the old one's notifications.
void watch_service(const std::shared_ptr<NotifierState>& state, GDBusConnection* connection) {
    if (state->watched == connection) return;
    state->unwatch();
    state->watched = G_DBUS_CONNECTION(g_object_ref(connection));
    // A signal may still be dispatched after its unsubscription: it finds the
    // state through a weak reference.
    state->closed_watch = g_dbus_connection_signal_subscribe(
        connection, kName, kInterface, "NotificationClosed", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_closed, new WeakState(state), drop_weak_state);
    state->owner_watch = g_dbus_connection_signal_subscribe(
        connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kName, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed,
        new WeakState(state), drop_weak_state);
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) return settle(pending, error, "the notification was refused");
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    std::unique_ptr<Pending> owned(pending);
    owned->state->slots.sent(id);
    owned->done(Ok{});
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    auto* connection = G_DBUS_CONNECTION(source);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
    if (!reply) return settle(pending, error, "the notification service cannot be reached");
    bool markup = false;
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const gchar* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability)) {
        markup = markup || g_str_equal(capability, "body-markup");
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
    const std::string body = notification_body(pending->request.body, markup);
    const gchar* const no_actions[] = {nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_dbus_connection_call(
        connection, kName, kPath, kInterface, "Notify",
        g_variant_new("(susss^asa{sv}i)", pending->app_name.c_str(), 0u, "",
                      pending->request.title.c_str(), body.c_str(), no_actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, pending->cancellable,
        on_notified, pending);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    if (!connection) return settle(pending, error, "the session bus cannot be reached");
    watch_service(pending->state, connection);
    g_dbus_connection_call(connection, kName, kPath, kInterface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                           pending->cancellable, on_capabilities, pending);
    g_object_unref(connection);  // the bus keeps its shared connection
}

gboolean on_answer_bound(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    pending->timer = 0;
    pending->timed_out = true;
    // The call in progress ends with "cancelled", and its step settles.
    g_cancellable_cancel(pending->cancellable);
    return G_SOURCE_REMOVE;
}

void send_now(std::shared_ptr<NotifierState> state, std::string app_name,
              NotificationRequest request, Done done) {
    if (!state->slots.reserve()) {
        done(failure("too many notifications are shown at once (at most " +
                     std::to_string(kMaxOpenNotifications) + ")"));
        return;
    }
    auto* pending = new Pending{std::move(state), app_name.empty() ? "shell" : std::move(app_name),
                                std::move(request), std::move(done)};
    pending->timer = g_timeout_add_seconds(kAnswerBoundSeconds, on_answer_bound, pending);
    g_bus_get(G_BUS_TYPE_SESSION, pending->cancellable, on_bus, pending);
}

}  // namespace

void send_notification(std::shared_ptr<NotifierState> state, std::string app_name,
                       NotificationRequest request, Done done) {
    // The bus calls and their answers belong to the main loop.
    if (g_main_context_is_owner(g_main_context_default())) {
        send_now(std::move(state), std::move(app_name), std::move(request), std::move(done));
        return;
    }
    post_to_main_loop([state = std::move(state), app_name = std::move(app_name),
                       request = std::move(request), done = std::move(done)]() mutable {
        send_now(std::move(state), std::move(app_name), std::move(request), std::move(done));
    });
}

}  // namespace ovra::shell::gtk
