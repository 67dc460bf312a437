/*
 * Checks the permission manifests that build_permission_manifests returns: which modules exist and
 * in what order, how many permissions each holds, how each allow-/deny- identifier maps to command
 * names, and the few identifiers that depart from that rule. The tests only read one shared map
 * through manifests(), which is built once per process. Permission maps are checked in their
 * sorted iteration order and default sets in their stored order, and the two orders are kept apart
 * on purpose.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/permissions.hpp"

namespace ovra::config {
namespace {

using shell::acl::Json;
using shell::acl::ManifestMap;
using shell::acl::Permission;
using Strings = std::vector<std::string>;

// The function-local static is built once, on first use, with initialisation that C++ makes
// thread-safe. Callers get a const reference that stays valid until the process ends.
const ManifestMap& manifests() {
    static const ManifestMap built = build_permission_manifests();
    return built;
}

// Keys come out in the map's iteration order, which the test then compares with a sorted list.
Strings keys_of(const ManifestMap& map) {
    Strings keys;
    for (const auto& [key, manifest] : map) keys.push_back(key);
    return keys;
}

TEST(PermissionManifests, FourteenModulesInKeyOrderWith383Permissions) {
    EXPECT_EQ(keys_of(manifests()),
              (Strings{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                       "core:resources", "core:tray", "core:webview", "core:window", "dialog",
                       "notification", "opener", "updater"}));
    // The permissions column of CountsAndEndsOfEveryModule sums to the same total: 0 + 30 + 8 + 10
    // + 44 + 16 + 2 + 24 + 36 + 156 + 10 + 32 + 7 + 8 = 383.
    std::size_t total = 0;
    for (const auto& [key, manifest] : manifests()) total += manifest.permissions.size();
    EXPECT_EQ(total, 383u);
}

// One row per module. It holds the permission count, the default-set size, the first and last
// default-set members in stored order, and the first and last permission identifiers in map order;
// the last two stay empty when the module has no permissions.
struct ShapeCase {
    std::string key;
    std::size_t permissions;
    std::size_t members;
    std::string first_member, last_member;
    std::string first_permission, last_permission;
};

TEST(PermissionManifests, CountsAndEndsOfEveryModule) {
    // The stored member order differs from the sorted permission map; both ends
    // of each are checked so that a list sorted by mistake shows.
    const std::vector<ShapeCase> cases = {
        {"core", 0, 9, "core:path:default", "core:tray:default", "", ""},
        {"core:app", 30, 8, "allow-version", "allow-supports-multiple-windows", "allow-app-hide",
         "deny-version"},
        {"core:event", 8, 4, "allow-listen", "allow-emit-to", "allow-emit", "deny-unlisten"},
        {"core:image", 10, 5, "allow-new", "allow-size", "allow-from-bytes", "deny-size"},
        {"core:menu", 44, 22, "allow-new", "allow-set-icon", "allow-append", "deny-text"},
        {"core:path", 16, 8, "allow-resolve-directory", "allow-is-absolute", "allow-basename",
         "deny-resolve-directory"},
        {"core:resources", 2, 1, "allow-close", "allow-close", "allow-close", "deny-close"},
        {"core:tray", 24, 12, "allow-new", "allow-set-show-menu-on-left-click", "allow-get-by-id",
         "deny-set-visible"},
        {"core:webview", 36, 4, "allow-get-all-webviews", "allow-internal-toggle-devtools",
         "allow-clear-all-browsing-data", "deny-webview-size"},
        {"core:window", 156, 28, "allow-get-all-windows", "allow-internal-toggle-maximize",
         "allow-activity-name", "deny-unminimize"},
        {"dialog", 10, 3, "allow-message", "allow-open", "allow-ask", "deny-save"},
        {"notification", 32, 16, "allow-is-permission-granted", "allow-permission-state",
         "allow-batch", "deny-show"},
        {"opener", 7, 3, "allow-open-url", "allow-default-urls", "allow-default-urls",
         "deny-reveal-item-in-dir"},
        {"updater", 8, 4, "allow-check", "allow-download-and-install", "allow-check",
         "deny-install"},
    };
    // SCOPED_TRACE names the module in every failure inside the loop, and .at throws, failing the
    // test, if a key is missing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto& manifest = manifests().at(c.key);
        EXPECT_EQ(manifest.permissions.size(), c.permissions);
        // Every module, core included, must have a default set; the dereference below depends on
        // this assert.
        ASSERT_TRUE(manifest.default_set.has_value());
        const auto& set = *manifest.default_set;
        EXPECT_EQ(set.identifier, "default");
        EXPECT_EQ(set.description, "");
        ASSERT_EQ(set.permissions.size(), c.members);
        EXPECT_EQ(set.permissions.front(), c.first_member);
        EXPECT_EQ(set.permissions.back(), c.last_member);
        // An empty permission map has no first element to read, so its ends are checked only when
        // the count is above zero; "core" is the row that skips this.
        if (c.permissions > 0) {
            EXPECT_EQ(manifest.permissions.begin()->first, c.first_permission);
            EXPECT_EQ(manifest.permissions.rbegin()->first, c.last_permission);
        }
        // No module defines named permission sets or a global scope schema.
        EXPECT_TRUE(manifest.permission_sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema.has_value());
    }
}

TEST(PermissionManifests, CoreDefaultSetReferencesTheNineCoreModules) {
    // core's default set lists the other modules' default sets by qualified name, module then
    // ":default", in stored order rather than sorted.
    EXPECT_TRUE(manifests().at("core").permissions.empty());
    EXPECT_EQ(manifests().at("core").default_set->permissions,
              (Strings{"core:path:default", "core:event:default", "core:window:default",
                       "core:webview:default", "core:app:default", "core:image:default",
                       "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(PermissionManifests, StoredMemberOrderOfAppAndWindow) {
    EXPECT_EQ(manifests().at("core:app").default_set->permissions,
              (Strings{"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
                       "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                       "allow-supports-multiple-windows"}));
    // at(i) walks i steps through the sorted map, so its cost grows linearly with i.
    const auto& window = manifests().at("core:window").permissions;
    auto at = [&](std::size_t index) { return std::next(window.begin(), index)->first; };
    // Sorted order puts every allow- before every deny-, so indices 77 and 78 are the seam:
    // core:window's 156 permissions split into 78 allow and 78 deny.
    EXPECT_EQ(at(77), "allow-unminimize");
    EXPECT_EQ(at(78), "deny-activity-name");
}

// Everything outside the listed departures follows the allow-/deny- rule, and
// every member of a module's default set is one of its own allow- permissions.
TEST(PermissionManifests, EveryOtherPermissionFollowsTheRule) {
    // Pairs of module key and identifier that are exempt from the naming rule. They are still
    // checked for a matching identifier, empty metadata and an absent scope_deny.
    const std::set<std::pair<std::string, std::string>> departures = {
        {"dialog", "allow-ask"},    {"dialog", "allow-confirm"},      {"dialog", "deny-ask"},
        {"dialog", "deny-confirm"}, {"opener", "allow-default-urls"},
    };
    for (const auto& [key, manifest] : manifests()) {
        SCOPED_TRACE(key);
        for (const auto& [identifier, permission] : manifest.permissions) {
            SCOPED_TRACE(identifier);
            EXPECT_EQ(permission.identifier, identifier);
            // description, platforms and version are tested together, so any one of them being set
            // fails.
            EXPECT_FALSE(permission.description || permission.platforms || permission.version);
            EXPECT_FALSE(permission.scope_deny.has_value());
            if (departures.count({key, identifier})) continue;
            EXPECT_FALSE(permission.scope_allow.has_value());
            // rfind with position 0 looks only at the start, so this is a prefix test; the prefix
            // lengths are 6 for "allow-" and 5 for "deny-".
            const bool allow = identifier.rfind("allow-", 0) == 0;
            ASSERT_TRUE(allow || identifier.rfind("deny-", 0) == 0);
            std::string command = identifier.substr(allow ? 6 : 5);
            // The command name is the suffix with hyphens turned into underscores. For example,
            // "deny-emit-to" gives "emit_to" in commands_denied and nothing in commands_allowed.
            for (char& c : command) c = c == '-' ? '_' : c;
            EXPECT_EQ(permission.commands_allowed, allow ? Strings{command} : Strings{});
            EXPECT_EQ(permission.commands_denied, allow ? Strings{} : Strings{command});
            const std::string partner =
                (allow ? "deny-" : "allow-") + identifier.substr(allow ? 6 : 5);
            // Every identifier under the rule must have its opposite in the same module:
            // allow-emit-to requires deny-emit-to.
            EXPECT_TRUE(manifest.permissions.count(partner)) << partner;
        }
        // Skipped for "core", whose members name other modules' default sets rather than its own
        // permissions.
        if (key == "core") continue;
        for (const auto& member : manifest.default_set->permissions) {
            EXPECT_EQ(member.rfind("allow-", 0), 0u) << member;
            EXPECT_TRUE(manifest.permissions.count(member)) << member;
        }
    }
}

// One lookup row. When exists is false, the identifier must be absent and the command lists are
// not read.
struct LookupCase {
    std::string module, identifier;
    bool exists;
    Strings allowed, denied;
};

TEST(PermissionManifests, SpotChecks) {
    // The dialog rows show the departures: ask and confirm map to the message command. Opener has
    // allow-default-urls but no deny- partner.
    const std::vector<LookupCase> cases = {
        {"core:app", "allow-app-hide", true, {"app_hide"}, {}},
        {"core:app", "deny-app-hide", true, {}, {"app_hide"}},
        {"core:app", "allow-toolkit-version", true, {"toolkit_version"}, {}},
        {"core:event", "allow-emit-to", true, {"emit_to"}, {}},
        {"core:event", "allow-app-hide", false, {}, {}},
        {"core:resources", "deny-close", true, {}, {"close"}},
        {"core:tray", "allow-set-temp-dir-path", true, {"set_temp_dir_path"}, {}},
        {"core:image", "allow-new", true, {"new"}, {}},
        {"core:menu", "allow-new", true, {"new"}, {}},
        {"core:webview", "allow-print", true, {"print"}, {}},
        {"core:window",
         "allow-set-visible-on-all-workspaces",
         true,
         {"set_visible_on_all_workspaces"},
         {}},
        {"core:window",
         "deny-set-visible-on-all-workspaces",
         true,
         {},
         {"set_visible_on_all_workspaces"}},
        {"dialog", "allow-ask", true, {"message"}, {}},
        {"dialog", "allow-confirm", true, {"message"}, {}},
        {"dialog", "deny-ask", true, {}, {"message"}},
        {"dialog", "deny-confirm", true, {}, {"message"}},
        {"opener", "allow-open-path", true, {"open_path"}, {}},
        {"opener", "deny-default-urls", false, {}, {}},
        {"updater", "allow-download-and-install", true, {"download_and_install"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module + " " + c.identifier);
        const auto& permissions = manifests().at(c.module).permissions;
        auto it = permissions.find(c.identifier);
        // Existence is asserted before the lookup is used, and the continue keeps absent rows away
        // from it->second.
        ASSERT_EQ(it != permissions.end(), c.exists);
        if (!c.exists) continue;
        EXPECT_EQ(it->second.commands_allowed, c.allowed);
        EXPECT_EQ(it->second.commands_denied, c.denied);
    }
}

// Complements the dialog departures: ask and confirm exist only as identifiers, never as command
// names in any module's allowed or denied list.
TEST(PermissionManifests, NoModuleNamesAskOrConfirmAsACommand) {
    for (const auto& [key, manifest] : manifests()) {
        for (const auto& [identifier, permission] : manifest.permissions) {
            // Both lists are visited through pointers, so one inner loop serves each.
            for (const auto* list : {&permission.commands_allowed, &permission.commands_denied}) {
                for (const auto& command : *list) {
                    EXPECT_NE(command, "ask") << key << " " << identifier;
                    EXPECT_NE(command, "confirm") << key << " " << identifier;
                }
            }
        }
    }
}

TEST(PermissionManifests, OpenerDefaultUrlsCarriesOnlyAScope) {
    const auto& opener = manifests().at("opener");
    Strings order;
    // Sorted map order puts allow-default-urls ahead of allow-open-path, since 'd' sorts before
    // 'o'.
    for (const auto& [identifier, permission] : opener.permissions) order.push_back(identifier);
    EXPECT_EQ(order, (Strings{"allow-default-urls", "allow-open-path", "allow-open-url",
                              "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                              "deny-reveal-item-in-dir"}));

    const Permission& urls = opener.permissions.at("allow-default-urls");
    // This permission grants no command and only supplies scope entries.
    EXPECT_TRUE(urls.commands_allowed.empty());
    EXPECT_TRUE(urls.commands_denied.empty());
    ASSERT_TRUE(urls.scope_allow.has_value());
    EXPECT_EQ(*urls.scope_allow, (std::vector<Json>{{{"url", "mailto:*"}},
                                                    {{"url", "tel:*"}},
                                                    {{"url", "http://*"}},
                                                    {{"url", "https://*"}}}));
    // Each scope entry is a JSON object with exactly one key, url, whose value is a string
    // pattern.
    for (const auto& entry : *urls.scope_allow) {
        EXPECT_EQ(entry.size(), 1u);
        EXPECT_TRUE(entry.at("url").is_string());
    }
    EXPECT_FALSE(urls.scope_deny.has_value());  // absent, not empty
}

}  // namespace
}  // namespace ovra::config
