/*
 * Turns shell errors into their printed forms. It gives each kind's fixed name and builds the
 * debug string Kind("message"), in which quotes, backslashes and control bytes are escaped.
 */
#include "shell/error.hpp"

#include <cstdio>

namespace ovra::shell {

std::string_view shell_error_kind_name(ShellErrorKind kind) {
    switch (kind) {
        case ShellErrorKind::Runtime:
            return "Runtime";
        case ShellErrorKind::Window:
            return "Window";
        case ShellErrorKind::Plugin:
            return "Plugin";
        case ShellErrorKind::Notification:
            return "Notification";
        case ShellErrorKind::Refused:
            return "Refused";
    }
    // Reached only for a value that is none of the enumerators, such as one produced by a cast.
    return "Unknown";
}

std::string ShellError::debug() const {
    std::string out(shell_error_kind_name(kind));
    out += "(\"";
    // Reading the message as unsigned char keeps bytes of 0x80 and above out of the control test,
    // so they are copied as they are and UTF-8 text passes through unchanged.
    for (unsigned char c : message) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += "\")";
    return out;
}

}  // namespace ovra::shell
