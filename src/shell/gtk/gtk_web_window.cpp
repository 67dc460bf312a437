// One client window: a GtkWindow holding a WebKitWebView, with the shell's
// page scripts, its bridge channel and its two hooks.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/gtk_backend.hpp"
#include "shell/gtk/gtk_page_recovery.hpp"
#include "shell/page_bridge.hpp"
#include "shell/user_activation.hpp"

namespace ovra::shell::gtk {
namespace {

// Lives as long as the GtkWindow (freed with its object data).
struct WebWindow {
    std::string label;
    NativeWindowCallbacks callbacks;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // The navigation hook has answered for the main-frame load in progress.
    bool hook_asked = false;
    // The last address that the web view cannot load, asked about at its action.
    std::string asked_unloadable;
    // The address of the document that is shown, the one whose scripts can
    // call. The web view's own address moves to a new load's address as soon
    // as the load starts, while the old document still runs.
    std::string committed_address;
    bool load_pending = false;
    // The origin of the last credential challenge refused while a load was in
    // progress: the cancelled challenge fails that load without a response.
    std::string refused_challenge;
    // The user's presses in the window, each good for one window or one
    // address that a frame's action sends out of it.
    UserActivation activation;
    GtkEventController* input = nullptr;  // the view's, watching for presses
    bool closed = false;
    // The backend's open windows, which this one leaves when it is destroyed.
    std::shared_ptr<OpenWebWindows> open;
    // The proxies of the backend's session, whose challenges the web view answers.
    std::shared_ptr<const SessionProxies> proxies;
};

// Scheme and host: a challenge's origin may spell out the default port
// that an address leaves out.
std::string scheme_and_host(WebKitSecurityOrigin* origin) {
    const char* protocol = webkit_security_origin_get_protocol(origin);
    const char* host = webkit_security_origin_get_host(origin);
    return std::string(protocol ? protocol : "") + "://" + (host ? host : "");
}

std::string scheme_and_host(const char* address) {
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(address);
    std::string out = scheme_and_host(origin);
    webkit_security_origin_unref(origin);
    return out;
}

bool ask_navigation_hook(WebWindow& w, const char* address) {
    w.hook_asked = true;
    if (!w.callbacks.decide_navigation) return true;
    return w.callbacks.decide_navigation(address ? address : "");
}

// Schemes whose documents the web view loads itself. A navigation to any other
// scheme (mailto:, tel:, ...) can never show a page in any frame.
bool web_view_loads(const char* address) {
    static constexpr const char* kLoaded[] = {"http", "https", "file", "data", "blob", "about"};
    const char* scheme = g_uri_peek_scheme(address);  // interned, lower case
    bool loaded = false;
    for (const char* s : kLoaded) loaded = loaded || (scheme && g_str_equal(scheme, s));
    return loaded;
}

// WebKitGTK's navigation-action decision does not say which frame navigates,
// but the response decision does (is_main_frame_main_resource). So the hook is
// asked once per main-frame load: at its response, or, for a load that fails
// before any response (an unreachable host), at its failure. Sub-frame loads
// are never reported. Addresses the web view cannot load at all are asked
// about at once, whichever frame they target: they leave the web view either
// way, as a link to them would in a browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || web_view_loads(uri)) return FALSE;
        // Such an address can only start another program. Any frame may ask
        // for one, a foreign one included, so, as in every browser, only an
        // action of the user's own may, and only one per press: otherwise it
        // is dropped unasked. The top document's own navigation comes with the
        // same fields (no frame, no source; no navigate event for such a
        // scheme), so it needs the user's action too.
        if (!webkit_navigation_action_is_user_gesture(action) || !w.activation.take()) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        w.asked_unloadable = uri;
        if (ask_navigation_hook(w, uri)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    if (ask_navigation_hook(w, webkit_uri_request_get_uri(request))) return FALSE;
    // Ignoring the response ends the provisional load: the committed page stays.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            w.hook_asked = false;
            w.load_pending = true;
            w.refused_challenge.clear();
            break;
        case WEBKIT_LOAD_COMMITTED: {
            w.load_pending = false;
            const char* uri = webkit_web_view_get_uri(view);
            w.committed_address = uri ? uri : "";
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            w.load_pending = false;
            break;
        default:
            break;
    }
}

// Same-document navigations (history.pushState, fragments) change the shown
// document's address without a load; a pending load's address is not yet the
// shown document's.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (w.load_pending) return;
    const char* uri = webkit_web_view_get_uri(view);
    w.committed_address = uri ? uri : "";
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    w.load_pending = false;  // the shown document stays
    // The window's own load toward a host whose challenge was refused: it
    // ends without a response, so the hook is asked now, as it would have
    // been at the response (it hands the address to the system).
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
        !w.hook_asked && failing_uri && !w.refused_challenge.empty() &&
        scheme_and_host(failing_uri) == w.refused_challenge) {
        (void)ask_navigation_hook(w, failing_uri);
        return TRUE;
    }
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        return FALSE;  // our own cancellation, or the user's: nothing to show
    }
    // An admitted load that failed: WebKit's error page.
    if (w.hook_asked || (failing_uri && w.asked_unloadable == failing_uri)) return FALSE;
    // TRUE suppresses the error page: the refused address never replaces the page.
    return ask_navigation_hook(w, failing_uri) ? FALSE : TRUE;
}

// WebKitGTK shows about: documents without a response and without a frame at
// the navigation action, so neither policy decision can tell the window's own
// navigation to about:blank from a frame's, and the page is gone before its
// load starts. The Navigation API's navigate event fires in the navigating
// frame's own window before anything unloads, and can be cancelled: the top
// frame listens in the shell's isolated world and asks the hook instead.
constexpr const char* kTopNavigationHandler = "shellTopNavigation";
constexpr const char* kTopNavigationScript = R"js((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.shellTopNavigation;
  var navigation = window.navigation;
  if (!channel || !navigation) return;
  var post = channel.postMessage.bind(channel);
  navigation.addEventListener('navigate', function (event) {
    var to = event.destination && event.destination.url;
    if (typeof to !== 'string' || to.indexOf('about:') !== 0 || !event.cancelable) return;
    event.preventDefault();
    post(to);
  });
})();
)js";

void on_top_navigation(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const std::string address = text ? text : "";
    g_free(text);
    // Not a load of its own: the flags of a load in progress stay as they are.
    if (!w.callbacks.decide_navigation || w.callbacks.decide_navigation(address)) {
        webkit_web_view_load_uri(w.view, address.c_str());
    }
}

// A prompt shows a realm text that the host chose over the product's page,
// and what the user types goes to that host; the hook says which hosts may
// ask. Challenges of every frame come here.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
    // The user's own proxy asks for the user's own credentials, whichever
    // frame's request went through it; anything else calling itself a proxy
    // gets nothing.
    if (webkit_authentication_request_is_for_proxy(request)) {
        const bool ours = origin && is_session_proxy(*w.proxies, origin);
        if (origin) webkit_security_origin_unref(origin);
        if (ours) return FALSE;  // the web view's own prompt
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    if (!w.callbacks.allow_credential_prompt) {
        if (origin) webkit_security_origin_unref(origin);
        return FALSE;
    }
    gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
    const bool allowed = text && w.callbacks.allow_credential_prompt(text);
    g_free(text);
    if (allowed) {
        if (origin) webkit_security_origin_unref(origin);
        return FALSE;  // the web view's own prompt
    }
    if (w.load_pending && origin) w.refused_challenge = scheme_and_host(origin);
    if (origin) webkit_security_origin_unref(origin);
    webkit_authentication_request_cancel(request);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (!w.callbacks.new_window) return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string address = uri && *uri ? uri : "about:blank";
    // The web view asks on every window.open and link of a click's handlers
    // in any frame; one press of the user's opens one.
    if (!w.activation.take()) return nullptr;
    // The request's features belong to the web view WebKit would create; none is
    // created, so the hook gets the defaults.
    w.callbacks.new_window(address, WindowFeatures{});
    // Deny and Allow alike: the web view never opens a window of its own.
    return nullptr;
}

// Runs `fn` now when called on the main thread, else posts it there.
void on_main_thread(std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
    } else {
        post_to_main_loop(std::move(fn));
    }
}

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    auto pending = std::shared_ptr<PendingReply>(
        new PendingReply{webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
        [](PendingReply* p) {
            // The last holder may be a worker that answered; WebKit and JSC
            // objects are released on the main thread only.
            on_main_thread([p] {
                webkit_script_message_reply_unref(p->reply);
                g_object_unref(p->context);
                delete p;
            });
        });
    auto answer = [pending](std::string text) {
        // A plug-in may answer from a worker; WebKit objects belong to the main thread.
        on_main_thread([pending, text = std::move(text)] {
            JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
            webkit_script_message_reply_return_value(pending->reply, result);
            g_object_unref(result);
        });
    };
    if (!jsc_value_is_string(value) || !w.callbacks.page_message) {
        answer(R"({"id":null,"ok":false,"value":")" + std::string(page_bridge::kMalformedCall) +
               "\"}");
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    const std::string message = text ? text : "";
    g_free(text);
    // The caller's address is the shown document's, as the web view reported
    // its commit, not anything the message says.
    w.callbacks.page_message(w.committed_address, message, std::move(answer));
    return TRUE;
}

// The presses reach the window before the web view dispatches them to any
// frame, so the activation is there when the page acts on them, and no page
// can make one up.
gboolean on_input(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    const GdkEventType type = gdk_event_get_event_type(event);
    std::uint32_t code = 0;
    if (type == GDK_BUTTON_PRESS) {
        code = gdk_button_event_get_button(event);
    } else if (type == GDK_KEY_PRESS) {
        code = gdk_key_event_get_keycode(event);
    } else if (type != GDK_TOUCH_BEGIN) {
        return FALSE;
    }
    static_cast<WebWindow*>(data)->activation.press(
        Press{.kind = static_cast<int>(type), .code = code, .time = gdk_event_get_time(event)});
    return FALSE;  // the web view gets every event as before
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (w.closed) return;
    w.closed = true;
    if (auto found = w.open->find(w.label); found != w.open->end() && found->second == w.window) {
        w.open->erase(found);
    }
    g_signal_handlers_disconnect_by_data(w.content, &w);
    g_signal_handlers_disconnect_by_data(w.view, &w);
    g_signal_handlers_disconnect_by_data(w.input, &w);
    g_clear_object(&w.content);
    g_clear_object(&w.view);
    if (w.callbacks.closed) w.callbacks.closed();
}

void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     bool main_frame_only, const char* world) {
    const auto frames = main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                        : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

void configure_web_settings(WebKitSettings* settings) {
    // Pop-ups need an action of the user's own, as in every browser. The page
    // script's window.open with an address goes through the bridge instead.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The navigate event that keeps the page on about:blank (see above).
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_str_equal(webkit_feature_get_identifier(feature), "NavigationAPI")) {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
        }
    }
    webkit_feature_list_unref(features);
}

Result<void, ShellError> create_web_window(WebKitNetworkSession* session, WebKitSettings* settings,
                                           std::shared_ptr<OpenWebWindows> open,
                                           std::shared_ptr<const SessionProxies> proxies,
                                           std::shared_ptr<LiveRecoveries> recoveries,
                                           WindowOptions options, NativeWindowCallbacks callbacks) {
    auto* w = new WebWindow;
    w->label = options.label;
    w->callbacks = std::move(callbacks);
    w->open = std::move(open);
    w->proxies = std::move(proxies);

    w->content = webkit_user_content_manager_new();
    // The bridge in its own world first, so that it listens before any
    // main-world script can call; then the main-world scripts in the core's order.
    if (!options.bridge_script.empty()) {
        add_user_script(w->content, options.bridge_script, /*main_frame_only=*/true,
                        page_bridge::kScriptWorld);
        const std::string signal =
            std::string("script-message-with-reply-received::") + page_bridge::kMessageHandler;
        g_signal_connect(w->content, signal.c_str(), G_CALLBACK(on_page_message), w);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            w->content, page_bridge::kMessageHandler, page_bridge::kScriptWorld);
    }
    add_user_script(w->content, kTopNavigationScript, /*main_frame_only=*/true,
                    page_bridge::kScriptWorld);
    g_signal_connect(w->content,
                     (std::string("script-message-received::") + kTopNavigationHandler).c_str(),
                     G_CALLBACK(on_top_navigation), w);
    webkit_user_content_manager_register_script_message_handler(w->content, kTopNavigationHandler,
                                                                page_bridge::kScriptWorld);
    for (const auto& script : options.page_scripts) {
        add_user_script(w->content, script.source, script.main_frame_only, nullptr);
    }

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                           "user-content-manager", w->content, "settings", settings,
                                           nullptr));
    // Our own references to the view and its content manager: the window has
    // already dropped its child when "destroy" is emitted, and its handler
    // still disconnects from both.
    g_object_ref_sink(w->view);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(w->view, "notify::uri", G_CALLBACK(on_uri_changed), w);
    g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(w->view, "authenticate", G_CALLBACK(on_authenticate), w);
    w->input = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(w->input, GTK_PHASE_CAPTURE);
    g_signal_connect(w->input, "event", G_CALLBACK(on_input), w);
    gtk_widget_add_controller(GTK_WIDGET(w->view), w->input);
    watch_window_downloads(w->view, w->content, w->callbacks);

    w->window = GTK_WINDOW(gtk_window_new());
    g_object_set_data_full(G_OBJECT(w->window), "shell-web-window", w,
                           [](gpointer data) { delete static_cast<WebWindow*>(data); });
    gtk_window_set_title(w->window, options.title.c_str());
    // The default size of a GtkWindow is the size of its content: the client
    // area, in logical pixels, without decorations.
    gtk_window_set_default_size(w->window, static_cast<int>(std::lround(options.width)),
                                static_cast<int>(std::lround(options.height)));
    // The shadow is the desktop's (or the client-side decoration's) matter on
    // this platform; options.shadow has nothing to switch here.
    gtk_window_set_child(w->window, GTK_WIDGET(w->view));
    // Before the window's own "destroy" handler, which lets go of the view.
    attach_page_recovery(std::move(recoveries), w->window, w->view,
                         [w] { return w->committed_address; });
    attach_browser_keys(w->window, w->view);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);

    (*w->open)[w->label] = w->window;
    webkit_web_view_load_uri(w->view, options.start_address.c_str());
    gtk_window_present(w->window);
    return Ok{};
}

}  // namespace ovra::shell::gtk
