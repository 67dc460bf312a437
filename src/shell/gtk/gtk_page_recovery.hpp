// What a client window does for its user beyond the page: it loads its page
// again when the web content crashed, was killed or hung, and when a failed
// load can succeed again; and it takes the browser keys (reload, zoom,
// history, print) from the user's real input.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace ovra::shell::gtk {

struct PageRecovery;

// The recoveries of one backend's open windows; main thread only. GIO's
// network monitor is process-wide: the first recovery connects the one
// handler that retries them all, and it goes with them.
struct LiveRecoveries {
    LiveRecoveries() = default;
    ~LiveRecoveries();
    LiveRecoveries(const LiveRecoveries&) = delete;
    LiveRecoveries& operator=(const LiveRecoveries&) = delete;

    std::set<PageRecovery*> live;
    gulong network_watch = 0;
};

// `shown_address` gives the address of the document the window shows, which
// a recovery loads again; the window's recovery joins `recoveries` until the
// window is destroyed. Call before the window's own "destroy" handler is
// connected. Defined in gtk_page_recovery.cpp.
void attach_page_recovery(std::shared_ptr<LiveRecoveries> recoveries, GtkWindow* window,
                          WebKitWebView* view, std::function<std::string()> shown_address);

// The user's own reload: after a failure it loads the failed (or shown)
// address again. Defined in gtk_page_recovery.cpp.
void reload_by_user(WebKitWebView* view, bool bypass_cache);

// Defined in gtk_browser_keys.cpp.
void attach_browser_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace ovra::shell::gtk
