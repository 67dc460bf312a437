// The notification client's own decisions: the body's form for the server,
// and the bound on notifications out at once.
#include "shell/gtk/desktop_notifications.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ovra::shell::gtk {
namespace {

TEST(NotificationBody, IsEscapedOnlyForAServerThatReadsMarkup) {
    const std::string text = "<b>x</b> & <a href=\"https://e.example\">l</a> <img src='file:///p'>";
    EXPECT_EQ(notification_body(text, false), text);
    EXPECT_EQ(notification_body(text, true),
              "&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;https://e.example&quot;&gt;l&lt;/a&gt; "
              "&lt;img src=&apos;file:///p&apos;&gt;");
    EXPECT_EQ(notification_body("olá", true), "olá");
}

TEST(NotificationSlots, CountSendingAndShownUntilClosedOrTheServerChanges) {
    NotificationSlots slots(3);
    ASSERT_TRUE(slots.reserve());
    ASSERT_TRUE(slots.reserve());
    ASSERT_TRUE(slots.reserve());
    EXPECT_FALSE(slots.reserve()) << "three in flight fill the bound";
    slots.failed();
    slots.sent(7);
    slots.sent(8);
    EXPECT_EQ(slots.in_use(), 2u);
    slots.closed(99);  // another program's notification
    slots.closed(7);
    slots.closed(7);  // reported twice
    EXPECT_EQ(slots.in_use(), 1u);
    ASSERT_TRUE(slots.reserve());
    ASSERT_TRUE(slots.reserve());
    EXPECT_FALSE(slots.reserve());
    // A new server knows nothing of id 8; the two calls in flight still count.
    slots.server_changed();
    EXPECT_EQ(slots.in_use(), 2u);
    EXPECT_TRUE(slots.reserve());
}

}  // namespace
}  // namespace ovra::shell::gtk
