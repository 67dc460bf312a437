/*
 * Checks check_access against the client access table built from the permission manifests. A case
 * table varies command, window label, caller and origin, and compares the decision, its refusal
 * text, and which of the key's grants fit. Further tests cover the refusal wording, grants that
 * name only webviews, the opener scope attached to decisions, denials overriding grants, and the
 * app-manifest flag. Command parsing and the rule for which addresses count as local pages are
 * tested too. Each test reads the shared table or resolves its own from a modified capability.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/permissions.hpp"
#include "shell/acl/access_test.hpp"

namespace ovra::shell::acl {
namespace {

// The table is built once, on first call, and shared by every test in this file; a build error is
// reported as a test failure.
const AccessTable& client_table() {
    static const auto built = [] {
        auto result = config::build_access_table(config::build_permission_manifests());
        if (!result) ADD_FAILURE() << result.error();
        return std::move(result).value();
    }();
    return *built;
}

Caller remote(std::string url) {
    return RemoteCaller{std::move(url)};
}

// One row of the call table: the window label is also passed as the webview label when the case
// runs.
struct CallCase {
    std::string name;
    std::string command;
    std::string window;
    Caller caller;
    // Indexes into the key's grants (0 local, 1 product host, 2 any subdomain)
    // of the grants that fit; with `allowed` false the call is refused.
    bool allowed;
    // Expected grant indexes, ascending, in the order decision.grants lists them; empty for
    // refused calls and for local application commands allowed without a grant.
    std::vector<std::size_t> grants;
};

TEST(AccessCheck, ClientTable) {
    // The case list expects path, query and fragment after the host not to matter. Module, command
    // and application-command names are compared case-sensitively. Calls from windows other than
    // "main" are refused, except application commands from local pages.
    const std::string product = "https://app.getovra.com/";
    const std::vector<CallCase> cases = {
        {"product host fits both remote grants",
         "plugin:window|inner_size",
         "main",
         remote(product + "workspace?tab=1#top"),
         true,
         {1, 2}},
        {"other subdomain fits the subdomain grant",
         "plugin:window|inner_size",
         "main",
         remote("https://docs.getovra.com/"),
         true,
         {2}},
        {"subdomain at any depth",
         "plugin:notification|notify",
         "main",
         remote("https://a.b.getovra.com/x"),
         true,
         {2}},
        {"bare product domain",
         "plugin:window|inner_size",
         "main",
         remote("https://getovra.com/"),
         false,
         {}},
        {"plain http",
         "plugin:window|inner_size",
         "main",
         remote("http://app.getovra.com/"),
         false,
         {}},
        {"foreign host",
         "plugin:window|inner_size",
         "main",
         remote("https://example.com/"),
         false,
         {}},
        {"lookalike host",
         "plugin:window|inner_size",
         "main",
         remote("https://app.getovra.com.example.com/"),
         false,
         {}},
        {"other window", "plugin:window|inner_size", "window-1", remote(product), false, {}},
        {"other window, application command",
         "open_new_window",
         "window-1",
         remote(product),
         false,
         {}},
        {"other window, link click",
         "plugin:opener|open_url",
         "window-2",
         remote(product),
         false,
         {}},
        {"application command granted", "open_new_window", "main", remote(product), true, {1, 2}},
        {"application command not granted", "close_everything", "main", remote(product), false, {}},
        {"alert", "plugin:dialog|message", "main", remote(product), true, {1, 2}},
        {"confirm is no key", "plugin:dialog|confirm", "main", remote(product), false, {}},
        {"further window command",
         "plugin:window|start_dragging",
         "main",
         remote(product),
         false,
         {}},
        {"default window command",
         "plugin:window|internal_toggle_maximize",
         "main",
         remote(product),
         true,
         {1, 2}},
        {"further opener command", "plugin:opener|open_path", "main", remote(product), false, {}},
        {"further webview command", "plugin:webview|print", "main", remote(product), false, {}},
        {"unknown plug-in", "plugin:nothing|here", "main", remote(product), false, {}},
        {"case of the module", "plugin:Window|inner_size", "main", remote(product), false, {}},
        {"case of the command", "plugin:window|Inner_size", "main", remote(product), false, {}},
        {"case of an application command", "Open_new_window", "main", remote(product), false, {}},
        {"local page in main", "plugin:window|title", "main", LocalCaller{}, true, {0}},
        {"local page, application command", "open_new_window", "main", LocalCaller{}, true, {0}},
        {"local page, other window, plug-in command",
         "plugin:window|title",
         "window-1",
         LocalCaller{},
         false,
         {}},
        // Application commands from local pages need no grant while the
        // application declares no manifest of its own.
        {"local page, other window, application command",
         "open_new_window",
         "window-1",
         LocalCaller{},
         true,
         {}},
        {"local page, unknown application command",
         "close_everything",
         "main",
         LocalCaller{},
         true,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same label goes in as both window and webview, so these cases test only the window
        // patterns.
        const AccessDecision decision =
            check_access(client_table(), c.command, c.window, c.window, c.caller);
        EXPECT_EQ(decision.allowed, c.allowed);
        // An allowed call carries an empty refusal; a refused one carries "Command <command> not
        // allowed by ACL".
        EXPECT_EQ(decision.refusal,
                  c.allowed ? "" : "Command " + c.command + " not allowed by ACL");
        std::vector<std::size_t> fitting;
        // Indexes come from pointer subtraction against the start of the key's grant vector, so a
        // decision pointing at the second and third grants gives {1, 2}. This only works if
        // decision.grants points into the table itself; a key absent from the table must give no
        // grants.
        if (auto entry = client_table().allowed.find(c.command);
            entry != client_table().allowed.end()) {
            for (const CommandGrant* grant : decision.grants) {
                fitting.push_back(static_cast<std::size_t>(grant - entry->second.data()));
            }
        } else {
            EXPECT_TRUE(decision.grants.empty());
        }
        EXPECT_EQ(fitting, c.grants);
    }
}

// The refusal repeats the command string as it was received.
TEST(AccessCheck, RefusalTextKeepsTheCommandAsSent) {
    const auto decision = check_access(client_table(), "plugin:dialog|confirm", "main", "main",
                                       remote("https://app.getovra.com/"));
    EXPECT_EQ(decision.refusal, "Command plugin:dialog|confirm not allowed by ACL");
}

// The first check shows a window label of "window-1" fails even with webview "main". The
// capability is then rewritten to name the webview "main" and no windows, and the same call
// passes.
TEST(AccessCheck, WebviewLabelAloneCanFitAGrant) {
    // The client's grants name windows only: a "main" webview in another
    // window does not fit them.
    EXPECT_FALSE(check_access(client_table(), "plugin:window|title", "window-1", "main",
                              remote("https://app.getovra.com/"))
                     .allowed);
    auto manifests = config::build_permission_manifests();
    Capability capability = config::client_capability();
    capability.windows.clear();
    capability.webviews = {"main"};
    // resolve_capability returns an expected holding a pointer to the table, hence the double
    // dereference below.
    auto table = resolve_capability(std::move(manifests), capability);
    ASSERT_TRUE(table) << table.error();
    EXPECT_TRUE(check_access(**table, "plugin:window|title", "window-1", "main",
                             remote("https://app.getovra.com/"))
                    .allowed);
}

// plugin_scope points at the table's own "opener" entry, compared by address, and stays null for a
// module with no plug-in scope.
TEST(AccessCheck, OpenerCallsCarryTheOpenerScope) {
    const auto decision = check_access(client_table(), "plugin:opener|open_url", "main", "main",
                                       remote("https://app.getovra.com/"));
    ASSERT_TRUE(decision.allowed);
    ASSERT_NE(decision.plugin_scope, nullptr);
    EXPECT_EQ(decision.plugin_scope, &client_table().plugin_scopes.at("opener"));
    const auto other = check_access(client_table(), "plugin:window|title", "main", "main",
                                    remote("https://app.getovra.com/"));
    EXPECT_EQ(other.plugin_scope, nullptr);
}

// Adding "dialog:deny-confirm" to the granted permissions refuses plugin:dialog|message even
// though an allow entry for that key remains. The refused decision also lists no grants.
TEST(AccessCheck, DenialWinsOverAGrant) {
    Capability capability = config::client_capability();
    capability.permissions.push_back("dialog:deny-confirm");
    auto table = resolve_capability(config::build_permission_manifests(), capability);
    ASSERT_TRUE(table) << table.error();
    ASSERT_TRUE((*table)->allowed.count("plugin:dialog|message"));
    const auto decision = check_access(**table, "plugin:dialog|message", "main", "main",
                                       remote("https://app.getovra.com/"));
    EXPECT_FALSE(decision.allowed);
    EXPECT_TRUE(decision.grants.empty());
    EXPECT_EQ(decision.refusal, "Command plugin:dialog|message not allowed by ACL");
}

// An empty table with the flag set refuses a local application command, since no grant exists; the
// same table without the flag lets it through.
TEST(AccessCheck, DeclaredAppManifestMakesLocalApplicationCommandsNeedAGrant) {
    auto table = new_access_table({}, {}, {}, {}, {}, /*app_manifest_declared=*/true);
    EXPECT_FALSE(check_access(*table, "open_new_window", "main", "main", LocalCaller{}).allowed);
    auto undeclared = new_access_table({}, {}, {}, {}, {}, false);
    EXPECT_TRUE(
        check_access(*undeclared, "open_new_window", "main", "main", LocalCaller{}).allowed);
}

struct ParseCase {
    std::string command;
    bool plugin;
    std::string module, name;
    std::string not_found;
};

// Only the exact lowercase prefix "plugin:" marks a plug-in command. The module runs up to the
// first "|", and the name is the next segment up to any further "|": "plugin:a|b|c" gives a and b.
// Without "|" the name is empty, which leaves two spaces in the message. The not-found text uses
// only the name, or the whole command for non-plug-in commands.
TEST(AccessCheck, CommandKindAndNotFoundText) {
    const std::vector<ParseCase> cases = {
        {"plugin:window|inner_size", true, "window", "inner_size", "Command inner_size not found"},
        {"plugin:a|b|c", true, "a", "b", "Command b not found"},
        {"plugin:lonely", true, "lonely", "", "Command  not found"},
        {"plugin:|x", true, "", "x", "Command x not found"},
        {"open_new_window", false, "", "open_new_window", "Command open_new_window not found"},
        {"Plugin:window|title", false, "", "Plugin:window|title",
         "Command Plugin:window|title not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandTarget target = parse_command(c.command);
        EXPECT_EQ(target.plugin, c.plugin);
        EXPECT_EQ(target.module, c.module);
        EXPECT_EQ(target.name, c.name);
        EXPECT_EQ(not_found_message(target), c.not_found);
    }
}

// From these cases, a page is local if it is http or https on local_host, or on
// "<protocol>.localhost" for a custom protocol. A page on the base address with the same scheme,
// host and port also counts. Another scheme such as ws, another port, https against an http base,
// or a host that only starts with the local host is not local.
TEST(LocalPageRule, ShellHostsBaseAddressAndCustomProtocols) {
    LocalServing serving;
    serving.local_host = "shell.local";
    serving.custom_protocols = {"assets"};
    auto base = url::parse_url("http://127.0.0.1:1420/");
    ASSERT_TRUE(base);
    serving.base_address = *base;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://shell.local/index.html", true},     {"https://shell.local/", true},
        {"http://assets.localhost/logo.png", true},  {"https://assets.localhost/", true},
        {"http://other.localhost/", false},          {"ws://shell.local/", false},
        {"http://127.0.0.1:1420/app", true},         {"http://127.0.0.1:1421/", false},
        {"https://127.0.0.1:1420/", false},          {"https://app.getovra.com/", false},
        {"https://shell.local.example.com/", false},
    };
    for (const auto& [address, local] : cases) {
        auto page = url::parse_url(address);
        ASSERT_TRUE(page) << address;
        EXPECT_EQ(is_local_page(*page, serving), local) << address;
    }
}

}  // namespace
}  // namespace ovra::shell::acl
