/*
 * Holds the notification client's rules that need no bus: escaping the body for servers that read
 * markup, and counting the slots of notifications being sent or shown.
 */
#include "shell/gtk/desktop_notifications.hpp"

#include <glib.h>

namespace ovra::shell::gtk {

std::string notification_body(const std::string& text, bool server_reads_markup) {
    if (!server_reads_markup) return text;
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = escaped;
    g_free(escaped);
    return out;
}

bool NotificationSlots::reserve() {
    // Counts both the pending sends and the shown ids, so with a bound of 20 and 20 in use the
    // send is refused.
    if (in_use() >= bound_) return false;
    ++sending_;
    return true;
}

void NotificationSlots::sent(std::uint32_t id) {
    // The guard keeps an unmatched call from wrapping the count below zero.
    if (sending_ > 0) --sending_;
    // A server may hand out an id again once its notification closed.
    shown_.insert(id);
}

void NotificationSlots::failed() {
    if (sending_ > 0) --sending_;
}

void NotificationSlots::closed(std::uint32_t id) {
    shown_.erase(id);
}

void NotificationSlots::server_changed() {
    shown_.clear();
}

}  // namespace ovra::shell::gtk
