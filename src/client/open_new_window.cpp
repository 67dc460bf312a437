/*
 * Answers the open_new_window command: its url argument is parsed and routed by
 * open_in_new_window, then the call resolves with null.
 */
#include "client/open_new_window.hpp"

#include "client/new_window.hpp"

namespace ovra {

void open_new_window(const shell::AppHandle& app, const std::string& url) {
    auto parsed = url::parse_url(url);
    if (!parsed) return;  // relative or malformed: nothing opens, nobody is told
    open_in_new_window(app, *parsed);
}

bool handle_command(shell::CommandInvocation& call) {
    if (call.command() != kOpenNewWindow) return false;
    auto url = shell::command_argument_string(call, kOpenNewWindow, "url");
    // An unreadable argument rejects the call but still counts as ours.
    if (!url) {
        call.reject(std::move(url).error());
        return true;
    }
    open_new_window(call.app(), *url);
    call.resolve(nullptr);
    return true;
}

}  // namespace ovra
