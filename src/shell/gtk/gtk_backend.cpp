#include "shell/gtk/gtk_backend.hpp"

#include "shell/gtk/make_backend.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "common/start_environment.hpp"
#include "shell/gtk/render_path.hpp"
#include "shell/page_bridge.hpp"

namespace ovra::shell {
namespace gtk {
namespace {

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

std::string display_name() {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return wayland;
    if (const char* x11 = std::getenv("DISPLAY"); x11 && *x11) return x11;
    return "";
}

// Profile data in the platform's place for application data, one folder per
// application identifier, owner-only.
std::string profile_dir(const char* base, const std::string& identifier) {
    gchar* path = g_build_filename(base, identifier.c_str(), "webview", nullptr);
    g_mkdir_with_parents(path, 0700);
    std::string out = path;
    g_free(path);
    return out;
}

// The host of an absolute address; empty when it has none.
std::string host_of(const std::string& address) {
    if (address.empty()) return "";
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return "";
    const char* host = g_uri_get_host(uri);
    std::string out = host ? host : "";
    g_uri_unref(uri);
    return out;
}

// Decided before GTK starts: GSK reads GSK_RENDERER when it makes the first
// window's renderer, and nothing else may be running that reads the
// environment while it changes.
RenderPath settle_render_path() {
    const char* user = std::getenv("GSK_RENDERER");
    if (user && *user) return choose_render_path(user, /*hardware_gl=*/false);
    const RenderPath path = choose_render_path(std::nullopt, hardware_gl_available());
    if (path == RenderPath::cpu) g_setenv("GSK_RENDERER", "cairo", TRUE);
    return path;
}

// The programs that the system starts for an address get the environment the
// client started with: none of the variables it has set since for itself.
GAppLaunchContext* start_environment_launch_context() {
    GAppLaunchContext* context = g_app_launch_context_new();
    gchar** now = g_get_environ();
    for (gchar** entry = now; *entry; ++entry) {
        const std::string name(*entry, std::strcspn(*entry, "="));
        g_app_launch_context_unsetenv(context, name.c_str());
    }
    g_strfreev(now);
    for (const std::string& entry : start_environment()) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        g_app_launch_context_setenv(context, entry.substr(0, equals).c_str(),
                                    entry.c_str() + equals + 1);
    }
    return context;
}

// Overlay scroll bars fade out after each load and after each scroll; on the
// CPU path every frame of the fade redraws the whole window in software
// (about two seconds of CPU per page load). Classic scroll bars show all the
// time and cost nothing once drawn.
void keep_scroll_bars_still() {
    g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
}

}  // namespace

void post_to_main_loop(std::function<void()> fn) {
    // An idle source of the default context: thread-safe, and never inline.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                    drop_posted);
}

GtkBackend::~GtkBackend() {
    if (loop_) g_main_loop_unref(loop_);
    if (settings_) g_object_unref(settings_);
    if (session_) g_object_unref(session_);
}

Result<void, ShellError> GtkBackend::init(const AppIdentity& identity) {
    if (!identity.identifier.empty() && !g_get_prgname())
        g_set_prgname(identity.identifier.c_str());
    if (!identity.product_name.empty()) g_set_application_name(identity.product_name.c_str());
    app_name_ = identity.product_name;
    render_path_ = settle_render_path();
    if (!gtk_init_check()) {
        return fail(ShellError{ShellErrorKind::Runtime, "cannot open display: " + display_name()});
    }
    if (render_path_ == RenderPath::cpu) keep_scroll_bars_still();
    if (!session_) {
        const std::string id = identity.identifier.empty() ? "shell" : identity.identifier;
        const std::string data = profile_dir(g_get_user_data_dir(), id);
        const std::string cache = profile_dir(g_get_user_cache_dir(), id);
        gchar* temp = g_build_filename(g_get_user_cache_dir(), id.c_str(), "tmp", nullptr);
        temp_folder_ = use_own_temp_folder(temp);  // before any of the web view's processes starts
        g_free(temp);
        session_ = webkit_network_session_new(data.c_str(), cache.c_str());
        use_environment_proxies(session_, *proxies_);
        watch_session_downloads(session_, partial_downloads_);
        // The look-up starts the network process now, while the rest of the
        // application is built, rather than when the first page asks for it.
        if (std::string host = host_of(identity.first_address); !host.empty()) {
            webkit_network_session_prefetch_dns(session_, host.c_str());
        }
    }
    if (!settings_) {
        settings_ = webkit_settings_new();
        configure_web_settings(settings_);
        if (render_path_ == RenderPath::cpu) {
            webkit_settings_set_hardware_acceleration_policy(
                settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        }
    }
    if (identity.default_window_icon && !identity.identifier.empty()) {
        install_default_window_icon(identity.identifier, *identity.default_window_icon);
    }
    return Ok{};
}

void GtkBackend::run(std::function<void()> on_ready) {
    if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
    quit_requested_ = false;
    post(std::move(on_ready));
    if (!quit_requested_) g_main_loop_run(loop_);
    abandon_downloads(*partial_downloads_);
    remove_own_temp_folder(temp_folder_);
}

void GtkBackend::post(std::function<void()> fn) {
    post_to_main_loop(std::move(fn));
}

void GtkBackend::quit() {
    quit_requested_ = true;
    if (loop_) g_main_loop_quit(loop_);
}

PageTransport GtkBackend::page_transport() const {
    // WebKit's script-message handler with reply, registered in the bridge's
    // isolated world of the top frame only (see create_web_window): neither
    // sub-frames nor the page's own world can reach it.
    std::string post = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers['$HANDLER'];
  return channel ? channel.postMessage.bind(channel) : null;
})())js";
    post.replace(post.find("$HANDLER"), 8, page_bridge::kMessageHandler);
    return {std::move(post), BridgeIsolation::IsolatedWorld};
}

Result<void, ShellError> GtkBackend::create_window(WindowOptions options,
                                                   NativeWindowCallbacks callbacks) {
    if (!session_)
        return fail(ShellError{ShellErrorKind::Window, "the web-view runtime is not initialised"});
    OVRA_RETURN_IF_ERROR(use_modal_ui_hosts(web_process_, options.modal_ui_hosts));
    return create_web_window(session_, settings_, windows_, proxies_, recoveries_,
                             std::move(options), std::move(callbacks));
}

Result<void, ShellError> GtkBackend::open_uri(const std::string& address) {
    GError* error = nullptr;
    GAppLaunchContext* context = start_environment_launch_context();
    // The desktop's default handler for the address's scheme (GIO looks it up
    // in the XDG MIME associations, x-scheme-handler/<scheme>).
    const gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), context, &error);
    g_object_unref(context);
    if (!launched) {
        ShellError failure{ShellErrorKind::Runtime,
                           error ? error->message : "cannot open the address"};
        if (error) g_error_free(error);
        return fail(std::move(failure));
    }
    return Ok{};
}

void GtkBackend::show_message_dialog(MessageDialogRequest request, std::function<void(bool)> done) {
    show_gtk_message_dialog(request, std::move(done));
}

void GtkBackend::notify(NotificationRequest request,
                        std::function<void(Result<void, ShellError>)> done) {
    send_notification(notifier_, app_name_, std::move(request), std::move(done));
}

Result<void, ShellError> GtkBackend::toggle_maximize(const std::string& label) {
    GtkWindow* window = find_window(label);
    if (!window) return fail(ShellError{ShellErrorKind::Window, "no open window `" + label + "`"});
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
    return Ok{};
}

GtkWindow* GtkBackend::find_window(const std::string& label) const {
    const auto found = windows_->find(label);
    return found == windows_->end() ? nullptr : found->second;
}

std::unique_ptr<Backend> make_backend() {
    return std::make_unique<GtkBackend>();
}

}  // namespace gtk
}  // namespace ovra::shell
