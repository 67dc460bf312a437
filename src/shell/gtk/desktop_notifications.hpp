// What the freedesktop notification client decides without the bus: the
// body's form for the server, and how many notifications may be out at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace ovra::shell::gtk {

// Windows keeps at most 20 of one program's notifications in its
// notification centre; the same bound holds here.
constexpr std::size_t kMaxOpenNotifications = 20;

// A server with the "body-markup" capability reads the body as markup; the
// page's text is shown as text there too. The summary is plain text for every
// server.
std::string notification_body(const std::string& text, bool server_reads_markup);

// Notifications that are being sent or shown. A slot is taken before the
// call and freed when the call fails or, once shown, when the server reports
// the notification closed; a new server (its name changed owner) forgets the
// old one's notifications.
class NotificationSlots {
  public:
    explicit NotificationSlots(std::size_t bound) : bound_(bound) {}

    bool reserve();                 // false: the bound is reached
    void sent(std::uint32_t id);    // the reserved slot now holds `id`
    void failed();                  // the reserved slot is free again
    void closed(std::uint32_t id);  // unknown ids are ignored
    void server_changed();
    std::size_t in_use() const { return sending_ + shown_.size(); }

  private:
    std::size_t bound_;
    std::size_t sending_ = 0;
    std::set<std::uint32_t> shown_;
};

}  // namespace ovra::shell::gtk
