#pragma once

#include <string>
#include <string_view>

namespace ovra::shell {

// The stage of the shell that failed.
enum class ShellErrorKind {
    Runtime,       // the run time: display, event loop, handing an address to the system
    Window,        // a window cannot be made or is not open
    Plugin,        // a plug-in refused its settings
    Notification,  // the notification service cannot be reached or refused
    Refused,       // the hand-over gate kept an address inside the client
};

// The kind's name as the debug form prints it ("Runtime", "Window", ...);
// start-up failure reports carry it, so it never changes.
std::string_view shell_error_kind_name(ShellErrorKind kind);

// The shell's one error type.
struct ShellError {
    ShellErrorKind kind;
    std::string message;  // human-readable cause

    // Display form: the message alone.
    const std::string& to_string() const { return message; }
    // Debug form, as start-up failure reports print it: Kind("message").
    std::string debug() const;
};

}  // namespace ovra::shell
