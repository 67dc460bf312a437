// The seam between the shell's plain C++ core and a platform backend (GTK4 +
// WebKitGTK today, Win32 + a system web view later). The core decides; the
// backend only owns native objects and reports what the web view asks.
//
// Threads: every member except post() is called on the main thread, and every
// callback the backend makes runs on the main thread.
//
// The program's entry makes the backend and hands it to the application
// through AppBuilder::set_backend; the core never picks one itself, and
// everything a backend keeps lives in the backend object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/app_description.hpp"
#include "shell/error.hpp"
#include "shell/shell.hpp"

namespace ovra::shell {

// Who the application is, as the platform needs it before the first window.
struct AppIdentity {
    std::string identifier;    // reverse-DNS application id; also names profile folders
    std::string product_name;  // shown by the desktop as the application's name
    std::optional<WindowIcon> default_window_icon;
    // The address that the first window will open, when the application knows
    // it: the backend may start the web view's processes and look up its host
    // while the rest of the application is built. Nothing is loaded from it.
    std::string first_address;
};

// Everything a native window needs, already decided by the core.
struct WindowOptions {
    std::string label;
    std::string start_address;  // serialised absolute address the web view loads first
    std::string title;
    double width = 800, height = 600;  // client area, logical pixels
    bool shadow = true;
    // Main-world scripts at document start, in the order they must run.
    std::vector<PageScript> page_scripts;
    // The shell's bridge script over this backend's page_transport(): runs in
    // the top frame only, where the backend's channel is reachable (in its
    // isolated world, where the backend offers one).
    std::string bridge_script;
    // Which documents keep modal UI; none given: all of them. One process's
    // web views may share their web processes, so every window of a process
    // names the same rule (a backend may refuse a window that differs).
    std::optional<ModalUiHosts> modal_ui_hosts;
};

// One message that the bridge script of a window's top frame posted. `reply`
// must be called exactly once, with the reply text the bridge script expects.
using PageMessageReply = std::function<void(std::string reply)>;

struct NativeWindowCallbacks {
    // A main-frame navigation to `address`; false cancels it (the page stays).
    // An address that the web view cannot show (mailto:, a program's scheme)
    // may come from any frame; the backend asks about it only when the user's
    // own action started it, and drops it unasked otherwise.
    std::function<bool(const std::string& address)> decide_navigation;
    // The web view asks for a new window, on the user's own action only (a
    // page's pop-up without one is blocked in the web view). Only Deny is
    // carried out: the web view never opens a window of its own.
    std::function<NewWindowDecision(const std::string& address, const WindowFeatures& features)>
        new_window;
    // A server asks for credentials for a page of `origin` (an address with
    // scheme, host and port), in any frame; false cancels the challenge
    // without a prompt, true leaves it to the web view's own prompt.
    std::function<bool(const std::string& origin)> allow_credential_prompt;
    // The window's top document, at `page_address`, asks to save a file; false
    // (or no callback) drops the download before anything is written. The
    // backend never asks for a download that another document started.
    std::function<bool(const std::string& page_address)> allow_download;
    // The name for a file whose own name is empty or unusable.
    std::string download_fallback_name = "download";
    // A file has arrived in the download folder under `file_name`. May be
    // called after the window has closed.
    std::function<void(const std::string& file_name)> download_arrived;
    // The native window is gone; called once.
    std::function<void()> closed;
    // `page_address` is the web view's current main-frame address, read by the
    // backend, never taken from the message.
    std::function<void(const std::string& page_address, const std::string& message,
                       PageMessageReply reply)>
        page_message;
};

enum class DialogKind { Info, Warning, Error };

struct MessageDialogRequest {
    std::string title;
    std::string message;
    DialogKind kind = DialogKind::Info;
    std::string ok_label;      // never empty: the core fills the default
    std::string cancel_label;  // empty: one button
};

// A desktop notification as the shell sends it: nothing but the two texts.
struct NotificationRequest {
    std::string title;  // the notification's summary
    std::string body;   // may be empty
};

// How the shell's bridge script reaches the native side of a window: the
// backend's own message channel, and what keeps sub-frames and the page's own
// scripts away from it.
enum class BridgeIsolation {
    // The bridge script and the channel live in a script world of their own in
    // the top frame (WebKitGTK's isolated worlds); the page never sees either.
    IsolatedWorld,
    // The bridge script runs in the page's world, and the backend accepts
    // messages from the top frame's document only (a web view without script
    // worlds, whose sub-frames post on channels of their own).
    TopFrameSource,
};

struct PageTransport {
    // A script expression, evaluated once when the bridge script starts, that
    // gives a function taking the request text and returning a promise of the
    // reply text; or null when the channel is not there.
    std::string post_function;
    BridgeIsolation isolation = BridgeIsolation::IsolatedWorld;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Connects to the display and prepares the web-view runtime. Without a
    // display this fails with a ShellError of kind ShellErrorKind::Runtime; it never aborts.
    virtual Result<void, ShellError> init(const AppIdentity& identity) = 0;
    // Runs the event loop on the calling thread until quit(); `on_ready` runs
    // once, on the loop, as soon as it turns.
    virtual void run(std::function<void()> on_ready) = 0;
    // Thread-safe: queues `fn` onto the main loop; never runs it inline.
    virtual void post(std::function<void()> fn) = 0;
    virtual Result<void, ShellError> create_window(WindowOptions options,
                                                   NativeWindowCallbacks callbacks) = 0;
    // Hands the address to the desktop's default handler for its scheme.
    virtual Result<void, ShellError> open_uri(const std::string& address) = 0;
    // Shows a dialog without owner window and returns at once; `done` is called
    // exactly once: true only for the OK button.
    virtual void show_message_dialog(MessageDialogRequest request,
                                     std::function<void(bool ok)> done) = 0;
    // Hands a notification to the desktop's notification service and returns
    // at once; `done` is called exactly once, on the main thread, when the
    // service has taken it or has failed to.
    virtual void notify(NotificationRequest request,
                        std::function<void(Result<void, ShellError>)> done) = 0;
    // Maximises the open window with that label, or restores it when it is
    // maximised already.
    virtual Result<void, ShellError> toggle_maximize(const std::string& label) = 0;
    virtual void quit() = 0;
    // The page channel this backend offers; the same for every window.
    virtual PageTransport page_transport() const = 0;
};

}  // namespace ovra::shell
