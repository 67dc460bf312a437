// The shell's opener, notification and dialog plug-ins, its window module, and
// the services they offer to native code. The updater plug-in has a library of
// its own (plugins/updater/).
#pragma once

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "shell/acl/access_table.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"

namespace ovra::shell {

struct OpenerOptions {
    bool link_click_script =
        false;  // the page script that hands http(s)/mailto/tel links to the system
};

std::unique_ptr<Plugin> opener_plugin(OpenerOptions options);
std::unique_ptr<Plugin> notification_plugin();
std::unique_ptr<Plugin> dialog_plugin();
// The shell's window module, registered by the shell itself after the
// application's plug-ins: its drag-region page script and the window commands
// that script relies on.
std::unique_ptr<Plugin> window_module_plugin();

// Whether the opener's scope lets a page have `address` opened: no deny entry
// and at least one allow entry ({"url": <URL pattern>}) match it.
bool opener_scope_admits(const acl::PluginScope& scope, std::string_view address);

inline constexpr const char* kDefaultDialogOkLabel = "Ok";

// --- dialog service ---------------------------------------------------------

struct MessageDialogOptions {
    std::string title;
    std::string message;
    DialogKind kind = DialogKind::Info;
    std::string ok_label;      // empty: the shell's default ("Ok")
    std::string cancel_label;  // empty: a dialog with one button
};

// Shows a native message dialog, without owner window, from the main thread
// without blocking it. May be called from any thread. The future becomes true
// only when the user chose the OK button; any other way of closing it, or a
// dialog that cannot be shown, gives false.
std::future<bool> show_message_dialog(const AppHandle& app, MessageDialogOptions options);

}  // namespace ovra::shell
