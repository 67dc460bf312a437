// The client's one application command, and the handler that routes to it.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace ovra {

inline constexpr std::string_view kOpenNewWindow = "open_new_window";

// The shell's application-command handler: true when the call was ours (answered),
// false for any other name (the shell then refuses it as not found).
bool handle_command(shell::CommandInvocation& call);

// Opens a product address in a further window and offers anything else to the
// system, both in the parser's form of `url`. Unparsable text opens nothing.
void open_new_window(const shell::AppHandle& app, const std::string& url);

}  // namespace ovra
