// The access test that every command call of a page passes before it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/acl/access_table.hpp"
#include "url/url.hpp"

namespace ovra::shell::acl {

// Who is calling. The shell establishes this from the page it delivered the
// call from, never from anything the page says about itself.
struct LocalCaller {};
struct RemoteCaller {
    std::string url;  // the page's full address
};
using Caller = std::variant<LocalCaller, RemoteCaller>;

// Where the shell serves pages of its own, so that they count as local.
struct LocalServing {
    // The fixed host of the shell's own local address (scheme http, or https
    // for a page that itself uses https).
    std::string local_host;
    // The application's configured base address, if any: same scheme, host and
    // port count as local.
    std::optional<url::Url> base_address;
    // Names of the custom protocols registered with the shell; each is served
    // under the host "<name>.localhost".
    std::vector<std::string> custom_protocols;
};

bool is_local_page(const url::Url& page, const LocalServing& serving);

// What a command text names: a plug-in (or core module) command when it begins
// with "plugin:", else a command of the application.
struct CommandTarget {
    bool plugin = false;
    std::string module;  // plug-in commands only: text after "plugin:" up to the first "|"
    std::string name;    // plug-in commands: text after that "|" up to the next one
                         // (empty when there is none); application commands: the whole text
};
CommandTarget parse_command(std::string_view command);

struct AccessDecision {
    bool allowed = false;
    CommandTarget target;
    // The fitting grants, in table order; they travel with the call.
    std::vector<const CommandGrant*> grants;
    // For a plug-in command: that plug-in's scope entry, if the table has one.
    const PluginScope* plugin_scope = nullptr;
    // When refused: the text that the page's call fails with.
    std::string refusal;
};

// The shell's rule. `command` is the text exactly as the page sent it; the
// outcome depends on nothing but the table, the two labels and the caller.
// The decision points into `table`, which must outlive it.
AccessDecision check_access(const AccessTable& table, std::string_view command,
                            std::string_view window_label, std::string_view webview_label,
                            const Caller& caller);

// "Command {} not allowed by ACL", with the command text as the page sent it.
std::string not_allowed_message(std::string_view command);
// "Command {} not found", for a call that passed but that no handler takes: the
// command's name for a plug-in command, the whole text for an application command.
std::string not_found_message(const CommandTarget& target);

}  // namespace ovra::shell::acl
