/*
 * Pins down the shape of the client access table that build_access_table resolves from the
 * permission manifests. The tests check the exact key list in byte order, three grants per key
 * with their own compiled origin patterns, the lone opener plug-in scope, and the empty denial and
 * scope maps. They also check that lazily compiled origin patterns agree with eager ones under
 * concurrent first use. CapabilityResolution tests feed resolve_capability altered capabilities
 * and manifests, and check its errors and its denial and single-permission handling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/permissions.hpp"

namespace ovra::config {
namespace {

using shell::acl::AccessTable;
using shell::acl::Json;
using shell::acl::LocalPage;
using shell::acl::RemotePage;
using Strings = std::vector<std::string>;

// Built once on first call and shared by the tests below; a failed build is reported as a test
// failure.
const AccessTable& table() {
    static const auto built = [] {
        auto result = build_access_table(build_permission_manifests());
        if (!result) ADD_FAILURE() << result.error();
        return std::move(result).value();
    }();
    return *built;
}

// The commands that the capability grants, per module, written out here
// rather than derived, so that the resolution is checked against them.
Strings expected_keys() {
    const std::vector<std::pair<std::string, Strings>> modules = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "toolkit_version", "version"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "request_permission",
          "show"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    // The only application command; "o" sorts before "p" in byte order, so it comes ahead of every
    // "plugin:" key.
    Strings keys = {"open_new_window"};
    for (const auto& [module, commands] : modules) {
        for (const auto& command : commands) keys.push_back("plugin:" + module + "|" + command);
    }
    return keys;
}

TEST(AccessTable, HoldsExactlyTheGrantedKeysInByteOrder) {
    Strings keys;
    for (const auto& [key, grants] : table().allowed) keys.push_back(key);
    const Strings expected = expected_keys();
    // 1 application command plus 117 plug-in commands: 8+3+4+5+22+16+2+8+1+12+4+4+28.
    EXPECT_EQ(expected.size(), 118u);
    // The expected list is written module by module; byte order must agree.
    EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
    // The table's iteration order must equal byte order of the key strings.
    EXPECT_EQ(keys, expected);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), "open_new_window");
    auto position = [&](const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) - keys.begin();
    };
    // Spot checks at module boundaries, where the last command of one module precedes the first of
    // the next.
    EXPECT_LT(position("plugin:app|version"), position("plugin:dialog|message"));
    EXPECT_LT(position("plugin:dialog|save"), position("plugin:event|emit"));
}

// Every key has a local grant, then the product-host grant, then the any-subdomain grant, in that
// order.
TEST(AccessTable, EveryKeyHasTheThreeGrantsEachWithItsOwnPatterns) {
    std::set<const void*> compiled;
    for (const auto& [key, grants] : table().allowed) {
        SCOPED_TRACE(key);
        ASSERT_EQ(grants.size(), 3u);
        EXPECT_TRUE(std::holds_alternative<LocalPage>(grants[0].caller));
        const auto* product = std::get_if<RemotePage>(&grants[1].caller);
        const auto* subdomains = std::get_if<RemotePage>(&grants[2].caller);
        ASSERT_TRUE(product && subdomains);
        EXPECT_EQ(product->origin.text, "https://app.getovra.com/*");
        EXPECT_EQ(subdomains->origin.text, "https://*.getovra.com/*");
        ASSERT_TRUE(product->origin.compiled && subdomains->origin.compiled);
        ASSERT_TRUE(product->origin.compiled->get() && subdomains->origin.compiled->get());
        // insert(...).second is true only for a pointer not seen before, so no compiled pattern
        // object is shared between grants or keys.
        EXPECT_TRUE(compiled.insert(product->origin.compiled->get()).second);
        EXPECT_TRUE(compiled.insert(subdomains->origin.compiled->get()).second);
        for (const auto& grant : grants) {
            // Each grant names exactly the window "main", matched case-sensitively and in full,
            // and has no webview patterns or per-grant scope.
            ASSERT_EQ(grant.window_patterns.size(), 1u);
            EXPECT_TRUE(grant.window_patterns[0].matches("main"));
            EXPECT_FALSE(grant.window_patterns[0].matches("Main"));
            EXPECT_FALSE(grant.window_patterns[0].matches("main2"));
            EXPECT_FALSE(grant.window_patterns[0].matches("window-1"));
            EXPECT_TRUE(grant.webview_patterns.empty());
            EXPECT_FALSE(grant.scope.has_value());
        }
    }
}

TEST(AccessTable, ScopesDenialsAndManifests) {
    EXPECT_TRUE(table().denied.empty());
    EXPECT_TRUE(table().command_scopes.empty());
    EXPECT_FALSE(table().app_manifest_declared);
    ASSERT_EQ(table().plugin_scopes.size(), 1u);
    const auto& opener = table().plugin_scopes.at("opener");
    // The opener scope allows four URL patterns, in this order, and denies nothing.
    EXPECT_EQ(opener.allow, (std::vector<Json>{{{"url", "mailto:*"}},
                                               {{"url", "tel:*"}},
                                               {{"url", "http://*"}},
                                               {{"url", "https://*"}}}));
    EXPECT_TRUE(opener.deny.empty());
    // The table owns the manifests, unchanged.
    EXPECT_EQ(table().manifests, build_permission_manifests());
}

// The table's origin patterns compile at their first test; they must answer as
// patterns compiled up front do, also when several threads ask first at once.
TEST(AccessTable, OriginPatternsCompiledOnFirstUseAnswerAsCompiledOnes) {
    // The addresses cover a match, a path with query and fragment, a deeper subdomain, the bare
    // domain, plain http, a lookalike suffix host, an explicit port, and text that is not a URL.
    const Strings addresses = {
        "https://app.getovra.com/",       "https://app.getovra.com/a/b?q=1#f",
        "https://deep.sub.getovra.com/x", "https://getovra.com/",
        "http://app.getovra.com/",        "https://app.getovra.com.evil.example/",
        "https://app.getovra.com:8443/",  "not a url",
    };
    for (const char* text : {"https://app.getovra.com/*", "https://*.getovra.com/*"}) {
        SCOPED_TRACE(text);
        auto eager = shell::acl::compile_origin_pattern(text);
        ASSERT_TRUE(eager) << eager.error();
        const auto lazy = shell::acl::origin_pattern_compiled_on_first_use(text);
        EXPECT_EQ(lazy.text, text);
        std::atomic<int> disagreements{0};
        std::vector<std::thread> threads;
        // Eight threads race on the first test of the lazy pattern, and each answer is compared
        // with the eager pattern's answer for the same address.
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (const auto& address : addresses) {
                    if (lazy.compiled->test(address) != eager->compiled->test(address)) {
                        ++disagreements;
                    }
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(disagreements.load(), 0);
        // Once compiled, always the same pattern.
        EXPECT_EQ(lazy.compiled->get(), lazy.compiled->get());
    }
    // A text that does not compile matches nothing.
    const auto broken = shell::acl::origin_pattern_compiled_on_first_use("https://(/*");
    EXPECT_EQ(broken.compiled->get(), nullptr);
    EXPECT_FALSE(broken.compiled->test("https://(/"));
}

// Resolution fails on an origin that does not compile, and the error text includes that origin.
TEST(CapabilityResolution, AnOriginThatDoesNotCompileFailsTheBuild) {
    auto capability = client_capability();
    capability.remote_origins.push_back("https://(/*");
    auto result = shell::acl::resolve_capability(build_permission_manifests(), capability);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("https://(/*"), std::string::npos) << result.error();
}

// Each bad reference fails resolution with exactly this message: an unknown module, an unknown
// permission in a known module, or a reference with no "module:" part.
TEST(CapabilityResolution, FailsOnReferencesThatNameNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nowhere:default", "unknown module nowhere"},
        {"dialog:allow-everything", "unknown permission dialog:allow-everything"},
        {"dialog:extra", "unknown permission dialog:extra"},
        {"default", "permission reference without a module: default"},
    };
    for (const auto& [reference, error] : cases) {
        auto capability = client_capability();
        capability.permissions.push_back(reference);
        auto result = shell::acl::resolve_capability(build_permission_manifests(), capability);
        ASSERT_FALSE(result) << reference;
        EXPECT_EQ(result.error(), error);
    }
}

// Giving a permission that lists commands its own allow scope makes resolution fail, with an error
// naming "opener:allow-open-url".
TEST(CapabilityResolution, RefusesAScopeTiedToCommands) {
    auto manifests = build_permission_manifests();
    manifests["opener"].permissions["allow-open-url"].scope_allow =
        std::vector<Json>{{{"url", "https://*"}}};
    auto result = shell::acl::resolve_capability(std::move(manifests), client_capability());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("opener:allow-open-url"), std::string::npos);
}

// Replacing the permissions and clearing the application commands leaves one allowed key.
// "dialog:deny-ask" fills the denial map with plugin:dialog|message holding three entries. Since
// the opener default is no longer referenced, no plug-in scope remains.
TEST(CapabilityResolution, GrantedDenialsAndSinglePermissions) {
    auto capability = client_capability();
    capability.permissions = {"dialog:deny-ask", "opener:allow-open-path"};
    capability.app_commands.clear();
    auto result = shell::acl::resolve_capability(build_permission_manifests(), capability);
    ASSERT_TRUE(result) << result.error();
    const auto& resolved = **result;
    ASSERT_EQ(resolved.allowed.size(), 1u);
    EXPECT_EQ(resolved.allowed.begin()->first, "plugin:opener|open_path");
    ASSERT_EQ(resolved.denied.size(), 1u);
    EXPECT_EQ(resolved.denied.begin()->first, "plugin:dialog|message");
    EXPECT_EQ(resolved.denied.begin()->second.size(), 3u);
    EXPECT_TRUE(resolved.plugin_scopes.empty());
}

}  // namespace
}  // namespace ovra::config
