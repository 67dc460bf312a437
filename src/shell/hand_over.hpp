// The one door through which an address leaves the client for the system's
// default program. Every path that hands an address over (a window's refused
// navigation, a refused new window, the client's commands, the opener) goes
// through it, so what may leave is decided here and nowhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/error.hpp"
#include "url/url.hpp"

namespace ovra::shell {

class Backend;

// Web and mail addresses, and phone numbers, are what a browser hands to
// another program too; "about:blank" is what a page's window.open() without an
// address asks for. Every other scheme (file:, data:, blob:, javascript:,
// smb:, a program's own scheme) can open a local file or start a program.
bool may_hand_over(const url::Url& address);

// The text the system gets for `address`: the parser's canonical form, never
// the page's own text (a newline or a NUL in it cannot reach a handler's
// arguments), or nothing when the address does not parse or may not leave.
std::optional<std::string> hand_over_form(std::string_view address);

// Hands `address` to the system in that form. A refused address never
// reaches the backend and fails with kind "Refused".
Result<void, ShellError> hand_over(Backend& backend, std::string_view address);

}  // namespace ovra::shell
