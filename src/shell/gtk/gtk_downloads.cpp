// Downloads: a file is saved only when the top document of its window
// started it, and only then in the user's download folder, under a name of its
// own that no file held.
//
// WebKitGTK says neither at `download-started` nor at `decide-destination`
// which frame started a download, and the navigation decision that comes
// before names no frame either. The Navigation API's navigate event does: it
// fires in the navigating document's own window, for its downloads
// (`downloadRequest`) as for its loads, and for no navigation that another
// document starts. The top frame listens in the shell's isolated world, which
// no page script and no frame can post into, and tells which addresses its
// document is going to; a download counts as the top document's when it is one
// of them, or when it is the response of a main-frame load that began at one.
#include <glib/gstdio.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "shell/download_file.hpp"
#include "shell/download_name.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/page_bridge.hpp"

namespace ovra::shell::gtk {
namespace {

constexpr const char* kWatchKey = "shell-window-downloads";
constexpr const char* kDownloadKey = "shell-download";
constexpr const char* kIntentHandler = "shellTopIntent";
constexpr const char* kIntentScript = R"js((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.shellTopIntent;
  var navigation = window.navigation;
  if (!channel || !navigation) return;
  var post = channel.postMessage.bind(channel);
  navigation.addEventListener('navigate', function (event) {
    if (event.hashChange || !event.destination) return;
    post([location.href, String(event.destination.url), event.downloadRequest === null ? '' : 'download']);
  });
})();
)js";

// Addresses that a top document is going to; the oldest go first.
constexpr std::size_t kMaxIntents = 16;

struct Intent {
    std::string page;  // the top document that navigates
    std::string to;
    bool download = false;
};

// Per web view; freed with it.
struct WindowDownloads {
    WebKitUserContentManager* content = nullptr;
    std::function<bool(const std::string&)> allow;
    std::string fallback_name;
    std::function<void(const std::string&)> arrived;
    std::deque<Intent> intents;
    // The main-frame load in progress began at the top document's own
    // navigation from this page.
    std::optional<std::string> load_page;
    // That load's response address, once the response is in.
    std::string load_response;
    // The address of the navigation that was decided last, in any frame.
    std::string last_navigation;

    ~WindowDownloads() {
        g_signal_handlers_disconnect_by_data(content, this);
        g_object_unref(content);
    }

    std::optional<std::string> take_intent(const std::string& to, bool download) {
        for (auto it = intents.begin(); it != intents.end(); ++it) {
            if (it->to == to && it->download == download) {
                std::string page = std::move(it->page);
                intents.erase(it);
                return page;
            }
        }
        return std::nullopt;
    }

    // The top document that started a download of `address`, if one did.
    std::optional<std::string> initiator(const std::string& address) {
        if (load_page && !load_response.empty() && address == load_response) {
            std::optional<std::string> page = std::move(load_page);
            load_page.reset();
            load_response.clear();
            return page;
        }
        return take_intent(address, /*download=*/true);
    }
};

// One saved download in progress; freed with its WebKitDownload.
struct ActiveDownload {
    std::shared_ptr<PartialDownloads> partial_files;
    std::string fallback_name;
    std::function<void(const std::string&)> arrived;
    std::string folder;
    std::string name;
    std::string partial;
    bool failed = false;
};

void remove_partial(ActiveDownload& d) {
    if (d.partial.empty()) return;
    g_unlink(d.partial.c_str());
    d.partial_files->erase(d.partial);
    d.partial.clear();
}

bool same_folder(const char* a, const char* b) {
    GStatBuf sa{};
    GStatBuf sb{};
    if (g_stat(a, &sa) == 0 && g_stat(b, &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    gchar* ca = g_canonicalize_filename(a, nullptr);
    gchar* cb = g_canonicalize_filename(b, nullptr);
    const bool same = g_strcmp0(ca, cb) == 0;
    g_free(ca);
    g_free(cb);
    return same;
}

// The user's download folder (XDG DOWNLOAD), or ~/Downloads where none is set.
// Never the home folder itself, which the XDG user folders name for "unset".
std::string download_folder() {
    const char* home = g_get_home_dir();
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    gchar* folder = special && *special && !same_folder(special, home)
                        ? g_strdup(special)
                        : g_build_filename(home, "Downloads", nullptr);
    g_mkdir_with_parents(folder, 0700);
    std::string out = folder;
    g_free(folder);
    return out;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& d = *static_cast<ActiveDownload*>(data);
    d.folder = download_folder();
    d.name = sanitize_file_name(suggested ? suggested : "", d.fallback_name);
    auto partial = create_partial_download(d.folder);
    if (!partial) {
        d.failed = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    d.partial = std::move(partial).value();
    d.partial_files->insert(d.partial);
    // The partial file is this download's own, made for it just now.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, d.partial.c_str());
    return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
    static_cast<ActiveDownload*>(data)->failed = true;
}

// Whether fewer bytes arrived than the response announced: the web view
// reports a connection that ended early as a finished download. Only a body
// without a content coding is counted in the bytes that the length names.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return false;
    const guint64 announced = webkit_uri_response_get_content_length(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* coding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (announced == 0 || (coding && g_ascii_strcasecmp(coding, "identity") != 0)) return false;
    return webkit_download_get_received_data_length(download) < announced;
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto& d = *static_cast<ActiveDownload*>(data);
    if (d.failed || d.partial.empty() || cut_short(download)) {
        remove_partial(d);
        return;
    }
    auto placed = place_download(d.folder, d.partial, d.name);
    if (!placed) {
        remove_partial(d);
        return;
    }
    d.partial_files->erase(d.partial);
    d.partial.clear();
    if (d.arrived) d.arrived(placed.value());
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    const auto& partial_files = *static_cast<std::shared_ptr<PartialDownloads>*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* watch = view ? static_cast<WindowDownloads*>(g_object_get_data(G_OBJECT(view), kWatchKey))
                       : nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    std::optional<std::string> page = watch && uri ? watch->initiator(uri) : std::nullopt;
    if (!page || !watch->allow || !watch->allow(*page)) {
        // Before its destination is asked for: nothing is written.
        webkit_download_cancel(download);
        return;
    }
    auto* d =
        new ActiveDownload{partial_files, watch->fallback_name, watch->arrived, {}, {}, {}, false};
    g_object_set_data_full(G_OBJECT(download), kDownloadKey, d,
                           [](gpointer p) { delete static_cast<ActiveDownload*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), d);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), d);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), d);
}

std::string property_text(JSCValue* array, guint index) {
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    gchar* text = jsc_value_is_string(item) ? jsc_value_to_string(item) : nullptr;
    std::string out = text ? text : "";
    g_free(text);
    g_object_unref(item);
    return out;
}

void on_intent(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto& watch = *static_cast<WindowDownloads*>(data);
    if (!jsc_value_is_array(value)) return;
    Intent intent{property_text(value, 0), property_text(value, 1),
                  !property_text(value, 2).empty()};
    if (intent.to.empty()) return;
    watch.intents.push_back(std::move(intent));
    if (watch.intents.size() > kMaxIntents) watch.intents.pop_front();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& watch = *static_cast<WindowDownloads*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        // The web view's "uri" still shows the old document here; the load
        // began at the navigation that was decided last.
        watch.load_page = watch.take_intent(watch.last_navigation, /*download=*/false);
        watch.last_navigation.clear();
        watch.load_response.clear();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // A page is shown, not saved; what the old document meant to do is over.
        watch.load_page.reset();
        watch.load_response.clear();
        watch.intents.clear();
    }
}

// After the window's own policy handler: what it refused goes no further.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto& watch = *static_cast<WindowDownloads*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (webkit_navigation_action_is_redirect(action)) return FALSE;
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        watch.last_navigation = uri ? uri : "";
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    watch.load_response = uri ? uri : "";
    return FALSE;
}

}  // namespace

void watch_session_downloads(WebKitNetworkSession* session,
                             std::shared_ptr<PartialDownloads> partial) {
    // The session may outlive the backend in its windows' web views.
    g_signal_connect_data(
        session, "download-started", G_CALLBACK(on_download_started),
        new std::shared_ptr<PartialDownloads>(std::move(partial)),
        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<PartialDownloads>*>(p); },
        GConnectFlags{});
}

void watch_window_downloads(WebKitWebView* view, WebKitUserContentManager* content,
                            const NativeWindowCallbacks& callbacks) {
    auto* watch = new WindowDownloads;
    watch->content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content));
    watch->allow = callbacks.allow_download;
    watch->fallback_name = callbacks.download_fallback_name;
    watch->arrived = callbacks.download_arrived;
    g_object_set_data_full(G_OBJECT(view), kWatchKey, watch,
                           [](gpointer p) { delete static_cast<WindowDownloads*>(p); });

    WebKitUserScript* script = webkit_user_script_new_for_world(
        kIntentScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_bridge::kScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, (std::string("script-message-received::") + kIntentHandler).c_str(),
                     G_CALLBACK(on_intent), watch);
    webkit_user_content_manager_register_script_message_handler(content, kIntentHandler,
                                                                page_bridge::kScriptWorld);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), watch);
}

void abandon_downloads(PartialDownloads& partial_files) {
    for (const std::string& partial : partial_files) g_unlink(partial.c_str());
    partial_files.clear();
}

}  // namespace ovra::shell::gtk
