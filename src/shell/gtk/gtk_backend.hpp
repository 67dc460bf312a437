// The GTK4 + WebKitGTK backend: a plain GLib main loop (no application object,
// so no single-instance D-Bus name that would merge a second process into the
// first), one network session per process, and one GtkWindow with one
// WebKitWebView per client window.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/gtk/gtk_page_recovery.hpp"
#include "shell/gtk/render_path.hpp"

namespace ovra::shell::gtk {

// The open client windows of one backend, by label; main thread only. A
// window takes itself out when it is destroyed, so the windows share the map
// with their backend, whichever of them goes first.
using OpenWebWindows = std::map<std::string, GtkWindow*>;

// "host:port" of the proxies that a backend's session was given; main thread only.
using SessionProxies = std::vector<std::string>;

// The partial files of a backend's downloads in progress; main thread only.
// A download keeps its share, as it may outlive the backend.
using PartialDownloads = std::set<std::string>;

// The rule and extension folder that a backend's web processes start with.
// WebKit's default web context, which starts them, is process-wide: the
// backend owns its one handler on it and drops it when it goes.
struct WebProcessRule {
    WebProcessRule() = default;
    ~WebProcessRule();
    WebProcessRule(const WebProcessRule&) = delete;
    WebProcessRule& operator=(const WebProcessRule&) = delete;

    bool decided = false;  // the first window has named its rule (or none)
    std::optional<ModalUiHosts> rule;
    std::string folder;
    gulong handler = 0;
};

// A backend's notification slots and its watch on the session bus. Defined in
// gtk_notifier.cpp; requests in flight keep their share.
struct NotifierState;
std::shared_ptr<NotifierState> new_notifier_state();

class GtkBackend : public Backend {
  public:
    GtkBackend() = default;
    ~GtkBackend() override;
    GtkBackend(const GtkBackend&) = delete;
    GtkBackend& operator=(const GtkBackend&) = delete;

    Result<void, ShellError> init(const AppIdentity& identity) override;
    void run(std::function<void()> on_ready) override;
    void post(std::function<void()> fn) override;
    Result<void, ShellError> create_window(WindowOptions options,
                                           NativeWindowCallbacks callbacks) override;
    Result<void, ShellError> open_uri(const std::string& address) override;
    void show_message_dialog(MessageDialogRequest request, std::function<void(bool)> done) override;
    void notify(NotificationRequest request,
                std::function<void(Result<void, ShellError>)> done) override;
    Result<void, ShellError> toggle_maximize(const std::string& label) override;
    void quit() override;
    PageTransport page_transport() const override;

    // This backend's open client window with that label, or nullptr.
    GtkWindow* find_window(const std::string& label) const;

  private:
    std::string app_name_;
    WebKitNetworkSession* session_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool quit_requested_ = false;
    RenderPath render_path_ = RenderPath::gpu;
    std::shared_ptr<OpenWebWindows> windows_ = std::make_shared<OpenWebWindows>();
    std::shared_ptr<SessionProxies> proxies_ = std::make_shared<SessionProxies>();
    std::shared_ptr<PartialDownloads> partial_downloads_ = std::make_shared<PartialDownloads>();
    std::shared_ptr<LiveRecoveries> recoveries_ = std::make_shared<LiveRecoveries>();
    std::shared_ptr<NotifierState> notifier_ = new_notifier_state();
    WebProcessRule web_process_;
    std::string temp_folder_;  // empty: the system's
};

// Registers the description's RGBA icon as the default icon of every window
// that sets none. Returns false when the platform offers no way to do so.
bool install_default_window_icon(const std::string& icon_name, const WindowIcon& icon);

// The web-view settings that the windows' policies rely on. Defined in gtk_web_window.cpp.
void configure_web_settings(WebKitSettings* settings);

// Builds one client window and enters it in `open`; the window keeps its
// backend's proxies and recoveries. Defined in gtk_web_window.cpp.
Result<void, ShellError> create_web_window(WebKitNetworkSession* session, WebKitSettings* settings,
                                           std::shared_ptr<OpenWebWindows> open,
                                           std::shared_ptr<const SessionProxies> proxies,
                                           std::shared_ptr<LiveRecoveries> recoveries,
                                           WindowOptions options, NativeWindowCallbacks callbacks);

// Gives the session the environment's proxies and notes them in `proxies`.
// Defined in gtk_proxy.cpp.
void use_environment_proxies(WebKitNetworkSession* session, SessionProxies& proxies);

// Whether a challenge's origin is one of those proxies. Defined in gtk_proxy.cpp.
bool is_session_proxy(const SessionProxies& proxies, WebKitSecurityOrigin* origin);

// Starts every web process with the shell's extension and this rule (none:
// no extension). Called for each window before its web view exists; refuses a
// rule that differs from the first window's. Defined in gtk_web_process.cpp.
Result<void, ShellError> use_modal_ui_hosts(WebProcessRule& state,
                                            const std::optional<ModalUiHosts>& rule);

// Queues `fn` onto the default main context; thread-safe, never inline.
void post_to_main_loop(std::function<void()> fn);

// Sends one desktop notification off the main thread; `done` runs on the main
// loop. Defined in gtk_notifier.cpp.
void send_notification(std::shared_ptr<NotifierState> state, std::string app_name,
                       NotificationRequest request,
                       std::function<void(Result<void, ShellError>)> done);

// Saves only the downloads that a window's top document started, in the
// user's download folder. Defined in gtk_downloads.cpp.
void watch_session_downloads(WebKitNetworkSession* session,
                             std::shared_ptr<PartialDownloads> partial);
// Follows what the top document of `view` navigates to, for the download
// watch, and keeps the window's download callbacks.
void watch_window_downloads(WebKitWebView* view, WebKitUserContentManager* content,
                            const NativeWindowCallbacks& callbacks);
// Removes what the downloads still in progress have written.
void abandon_downloads(PartialDownloads& partial);

// Points TMPDIR, for the web view's processes, at a new folder of this
// process's own in `parent`, after removing the folders there that no running
// process holds, and returns it (empty: none made); remove_own_temp_folder()
// removes it. Defined in gtk_temp_folder.cpp.
std::string use_own_temp_folder(const std::string& parent);
void remove_own_temp_folder(const std::string& folder);

// Shows one message dialog without owner window. Defined in gtk_message_dialog.cpp.
void show_gtk_message_dialog(const MessageDialogRequest& request, std::function<void(bool)> done);

}  // namespace ovra::shell::gtk
