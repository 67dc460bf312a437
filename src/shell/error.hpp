#pragma once

#include <string>

namespace ovra::shell {

// The shell's one error type. `kind` names the failing stage in the debug form.
struct ShellError {
    std::string kind;     // e.g. "Runtime", "Window", "Plugin", "Setup"
    std::string message;  // human-readable cause

    // Display form: the message alone.
    const std::string& to_string() const { return message; }
    // Debug form, as start-up failure reports print it: Kind("message").
    std::string debug() const;
};

}  // namespace ovra::shell
