// Recovery of a window's page, carried out for WindowRecovery's decisions.
//
// WebKit reports a web process that ended ("web-process-terminated", also for
// a kill from outside or the memory limit) and one that stops answering
// ("is-web-process-responsive" turns false some seconds after an input event
// or a load message went unanswered). A hung process is ended here after the
// wait, and then recovers as a crashed one does. A failed load is retried
// when GIO's network monitor says the network is available again.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "shell/gtk/gtk_page_recovery.hpp"
#include "shell/window_recovery.hpp"

namespace ovra::shell::gtk {
namespace {

constexpr const char* kRecoveryKey = "shell-page-recovery";

// Shown once the window has stopped reloading by itself.
constexpr const char* kErrorPage = R"html(<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Ovra</title>
<style>html,body{margin:0;height:100%}body{display:flex;align-items:center;justify-content:center;
font:16px sans-serif;color:#333;background:#fff;text-align:center}</style></head>
<body><div><p>Não foi possível mostrar esta página.</p>
<p>Pressione F5 para tentar de novo.</p></div></body></html>)html";

}  // namespace

struct PageRecovery {
    std::shared_ptr<LiveRecoveries> recoveries;  // this one among them
    WebKitWebView* view = nullptr;               // our own reference
    std::function<std::string()> shown_address;
    WindowRecovery policy;
    // The address whose failure the window shows: the failed load's, or the
    // one that the error page stands in for.
    std::string failure_address;
    guint hang_timer = 0;
    guint recover_idle = 0;
    WindowRecovery::Action pending = WindowRecovery::Action::Reload;
    // Read when the content ended: by then the web view has dropped its address.
    std::string recover_address;
    // This window ended its own hung process: that termination is a recovery.
    bool ending_hung = false;
};

namespace {

PageRecovery* recovery_of(WebKitWebView* view) {
    return static_cast<PageRecovery*>(g_object_get_data(G_OBJECT(view), kRecoveryKey));
}

std::string address_to_show(PageRecovery& r) {
    std::string address = r.shown_address ? r.shown_address() : "";
    if (address.empty()) {
        // Nothing committed yet: the load that was under way.
        const char* uri = webkit_web_view_get_uri(r.view);
        address = uri ? uri : "";
    }
    return address;
}

gboolean run_recovery(gpointer data) {
    auto& r = *static_cast<PageRecovery*>(data);
    r.recover_idle = 0;
    const std::string address = std::move(r.recover_address);
    if (address.empty()) return G_SOURCE_REMOVE;
    if (r.pending == WindowRecovery::Action::Reload) {
        webkit_web_view_load_uri(r.view, address.c_str());
    } else {
        // The error page stands in for the address, so that the user's reload
        // loads that address again.
        r.failure_address = address;
        webkit_web_view_load_alternate_html(r.view, kErrorPage, address.c_str(), nullptr);
    }
    return G_SOURCE_REMOVE;
}

void cancel_hang_timer(PageRecovery& r) {
    if (r.hang_timer) g_source_remove(r.hang_timer);
    r.hang_timer = 0;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto& r = *static_cast<PageRecovery*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && !r.ending_hung) return;
    r.ending_hung = false;
    cancel_hang_timer(r);
    r.pending = r.policy.content_ended(WindowRecovery::Clock::now());
    // Read now: once WebKit has reported the end, the web view has no address.
    r.recover_address = address_to_show(r);
    // Loaded from the main loop rather than inside WebKit's own report.
    if (!r.recover_idle) r.recover_idle = g_idle_add(run_recovery, &r);
}

gboolean on_hang_wait_over(gpointer data) {
    auto& r = *static_cast<PageRecovery*>(data);
    r.hang_timer = 0;
    if (!webkit_web_view_get_is_web_process_responsive(r.view)) {
        r.ending_hung = true;
        webkit_web_view_terminate_web_process(r.view);
    }
    return G_SOURCE_REMOVE;
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& r = *static_cast<PageRecovery*>(data);
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        cancel_hang_timer(r);
    } else if (!r.hang_timer) {
        r.hang_timer = g_timeout_add_seconds(
            static_cast<guint>(WindowRecovery::kUnresponsiveWait.count()), on_hang_wait_over, &r);
    }
}

bool is_cancellation(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR;
}

// Runs after the window's own handler, and only when that one lets the web
// view show its error page: a refused address is never retried.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
    auto& r = *static_cast<PageRecovery*>(data);
    if (!failing_uri || !error || is_cancellation(error)) return FALSE;
    r.failure_address = failing_uri;
    r.policy.load_failed();
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& r = *static_cast<PageRecovery*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // The error page commits under the address that failed; any other
    // document means the user has moved on.
    const char* uri = webkit_web_view_get_uri(view);
    if (r.policy.showing_failure() && r.failure_address != (uri ? uri : "")) {
        r.policy.other_document_shown();
    }
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    if (!available) return;
    for (PageRecovery* r : static_cast<LiveRecoveries*>(data)->live) {
        if (r->policy.network_available()) {
            webkit_web_view_load_uri(r->view, r->failure_address.c_str());
        }
    }
}

void watch_network(LiveRecoveries& recoveries) {
    if (recoveries.network_watch) return;
    recoveries.network_watch = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                                G_CALLBACK(on_network_changed), &recoveries);
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* r = static_cast<PageRecovery*>(data);
    r->recoveries->live.erase(r);
    cancel_hang_timer(*r);
    if (r->recover_idle) g_source_remove(r->recover_idle);
    g_signal_handlers_disconnect_by_data(r->view, r);
    g_object_set_data(G_OBJECT(r->view), kRecoveryKey, nullptr);
    g_object_unref(r->view);
    delete r;
}

}  // namespace

LiveRecoveries::~LiveRecoveries() {
    if (network_watch) g_signal_handler_disconnect(g_network_monitor_get_default(), network_watch);
}

void attach_page_recovery(std::shared_ptr<LiveRecoveries> recoveries, GtkWindow* window,
                          WebKitWebView* view, std::function<std::string()> shown_address) {
    auto* r = new PageRecovery;
    r->recoveries = std::move(recoveries);
    r->view = WEBKIT_WEB_VIEW(g_object_ref(view));
    r->shown_address = std::move(shown_address);
    g_object_set_data(G_OBJECT(view), kRecoveryKey, r);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), r);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                     r);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), r);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), r);
    r->recoveries->live.insert(r);
    watch_network(*r->recoveries);
}

void reload_by_user(WebKitWebView* view, bool bypass_cache) {
    PageRecovery* r = recovery_of(view);
    if (r && r->policy.showing_failure()) {
        const std::string address = r->failure_address;
        r->policy.user_reload();
        webkit_web_view_load_uri(view, address.c_str());
        return;
    }
    if (r) r->policy.user_reload();
    if (bypass_cache) {
        webkit_web_view_reload_bypass_cache(view);
    } else {
        webkit_web_view_reload(view);
    }
}

}  // namespace ovra::shell::gtk
