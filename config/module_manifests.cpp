// The manifests are written as compact tables: each module's default-set
// members in their stored order, the commands outside the default set, and the
// permissions that depart from the allow-/deny- rule. Everything else follows
// from the rule.
#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/permissions.hpp"

namespace ovra::config {
namespace {

using shell::acl::Json;
using shell::acl::Permission;
using shell::acl::PermissionManifest;
using shell::acl::PermissionSet;

// One module in compact form; build_manifest expands it into a default set, an allow/deny pair for
// each derived or further command, and the exceptions as they stand.
struct ModuleTable {
    // Key of the module's manifest in the returned map; keys must differ across tables, which
    // build_permission_manifests asserts.
    std::string_view key;
    // Identifiers of allow- permissions of this module, or references to sets
    // of other modules, as the default set stores them.
    std::vector<std::string_view> default_members;
    // Command names, in underscore form, that get an allow/deny pair but are left out of the
    // default set, such as core:window's "close". They are added after the commands derived from
    // default members.
    std::vector<std::string_view> further_commands;
    // Permissions that do not follow the rule, in full.
    std::vector<Permission> exceptions;
};

// Allows one command under an identifier not derived from it, as "allow-ask" allows "message". It
// denies nothing and sets no scope.
Permission allow_only(std::string_view identifier, std::string_view command) {
    Permission permission;
    permission.identifier = std::string(identifier);
    permission.commands_allowed.emplace_back(command);
    return permission;
}

// The deny-side mirror of allow_only, with one denied command and nothing allowed.
Permission deny_only(std::string_view identifier, std::string_view command) {
    Permission permission;
    permission.identifier = std::string(identifier);
    permission.commands_denied.emplace_back(command);
    return permission;
}

// The opener's default address scope: it names no command and has no deny partner.
Permission default_urls() {
    Permission permission;
    permission.identifier = "allow-default-urls";
    std::vector<Json> allow;
    // Each pattern becomes its own object {"url": pattern} in scope_allow, in this order. The
    // command lists stay as default-constructed, so the permission only adds addresses.
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        Json entry = Json::object();
        entry["url"] = url;
        allow.push_back(std::move(entry));
    }
    permission.scope_allow = std::move(allow);
    return permission;
}

// Built again on each call. The tables' order does not reach the result, because the manifests go
// into a map sorted by key. A member holding ':' refers to another module's default set, as all of
// "core"'s do, so "core" gets a default set and no permissions.
std::vector<ModuleTable> module_tables() {
    // The tables hold views; the member text has to outlive them.
    static const std::string shell_version_member =
        std::string(shell::acl::kAllowPrefix) + shell::acl::permission_words(kShellVersionCommand);
    return {
        {"core",
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"},
         {},
         {}},
        {"core:app",
         {"allow-version", "allow-name", shell_version_member, "allow-identifier",
          "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
          "allow-supports-multiple-windows"},
         {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
          "remove_data_store", "set_app_theme", "set_dock_visibility"},
         {}},
        {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}, {}, {}},
        {"core:image",
         {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"},
         {},
         {}},
        {"core:menu",
         {"allow-new",
          "allow-append",
          "allow-prepend",
          "allow-insert",
          "allow-remove",
          "allow-remove-at",
          "allow-items",
          "allow-get",
          "allow-popup",
          "allow-create-default",
          "allow-set-as-app-menu",
          "allow-set-as-window-menu",
          "allow-text",
          "allow-set-text",
          "allow-is-enabled",
          "allow-set-enabled",
          "allow-set-accelerator",
          "allow-set-as-windows-menu-for-nsapp",
          "allow-set-as-help-menu-for-nsapp",
          "allow-is-checked",
          "allow-set-checked",
          "allow-set-icon"},
         {},
         {}},
        {"core:path",
         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
          "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"},
         {},
         {}},
        {"core:resources", {"allow-close"}, {}, {}},
        {"core:tray",
         {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
          "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
          "allow-set-icon-as-template", "allow-set-icon-with-as-template",
          "allow-set-show-menu-on-left-click"},
         {},
         {}},
        {"core:webview",
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"},
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
          "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
          "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
          "webview_hide", "webview_show"},
         {}},
        {"core:window",
         {"allow-get-all-windows",    "allow-scale-factor",
          "allow-inner-position",     "allow-outer-position",
          "allow-inner-size",         "allow-outer-size",
          "allow-is-fullscreen",      "allow-is-minimized",
          "allow-is-maximized",       "allow-is-focused",
          "allow-is-decorated",       "allow-is-resizable",
          "allow-is-maximizable",     "allow-is-minimizable",
          "allow-is-closable",        "allow-is-visible",
          "allow-is-enabled",         "allow-title",
          "allow-current-monitor",    "allow-primary-monitor",
          "allow-monitor-from-point", "allow-available-monitors",
          "allow-cursor-position",    "allow-theme",
          "allow-is-always-on-top",   "allow-activity-name",
          "allow-scene-identifier",   "allow-internal-toggle-maximize"},
         {"center",
          "close",
          "create",
          "destroy",
          "hide",
          "maximize",
          "minimize",
          "request_user_attention",
          "set_always_on_bottom",
          "set_always_on_top",
          "set_background_color",
          "set_badge_count",
          "set_badge_label",
          "set_closable",
          "set_content_protected",
          "set_cursor_grab",
          "set_cursor_icon",
          "set_cursor_position",
          "set_cursor_visible",
          "set_decorations",
          "set_effects",
          "set_enabled",
          "set_focus",
          "set_focusable",
          "set_fullscreen",
          "set_icon",
          "set_ignore_cursor_events",
          "set_max_size",
          "set_maximizable",
          "set_min_size",
          "set_minimizable",
          "set_overlay_icon",
          "set_position",
          "set_progress_bar",
          "set_resizable",
          "set_shadow",
          "set_simple_fullscreen",
          "set_size",
          "set_size_constraints",
          "set_skip_taskbar",
          "set_theme",
          "set_title",
          "set_title_bar_style",
          "set_visible_on_all_workspaces",
          "show",
          "start_dragging",
          "start_resize_dragging",
          "toggle_maximize",
          "unmaximize",
          "unminimize"},
         {}},
        // ask and confirm are spellings of the message dialog, not commands of their own.
        {"dialog",
         {"allow-message", "allow-save", "allow-open"},
         {},
         {allow_only("allow-ask", "message"), allow_only("allow-confirm", "message"),
          deny_only("deny-ask", "message"), deny_only("deny-confirm", "message")}},
        {"notification",
         {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
          "allow-register-action-types", "allow-register-listener", "allow-cancel",
          "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
          "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
          "allow-create-channel", "allow-permission-state"},
         {},
         {}},
        {"opener",
         {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"},
         {"open_path"},
         {default_urls()}},
        {"updater",
         {"allow-check", "allow-download", "allow-install", "allow-download-and-install"},
         {},
         {}},
    };
}

// allow-set-checked -> set_checked
std::string command_of_member(std::string_view member) {
    // Precondition: build_manifest passes only default members that are neither set references nor
    // exceptions, and every such member in the tables starts with the allow prefix,
    // shell_version_member included.
    assert(member.substr(0, shell::acl::kAllowPrefix.size()) == shell::acl::kAllowPrefix);
    // The prefix is dropped, then each hyphen becomes an underscore, so "allow-emit-to" gives
    // "emit_to".
    std::string command(member.substr(shell::acl::kAllowPrefix.size()));
    for (char& c : command) {
        if (c == '-') c = '_';
    }
    return command;
}

// Linear search by identifier. A default member found here, such as the opener's
// "allow-default-urls", yields no derived pair, because its full permission is inserted from the
// exceptions instead.
bool is_exception(const ModuleTable& table, std::string_view identifier) {
    for (const auto& permission : table.exceptions) {
        if (permission.identifier == identifier) return true;
    }
    return false;
}

void insert_permission(PermissionManifest& manifest, Permission permission) {
    // The key is copied before `permission` is moved into the map, so it cannot be read from an
    // object that was already moved from.
    std::string identifier = permission.identifier;
    // On a duplicate, emplace keeps the earlier entry. [[maybe_unused]] stops an unused-variable
    // warning when NDEBUG removes the assert.
    [[maybe_unused]] const bool inserted =
        manifest.permissions.emplace(std::move(identifier), std::move(permission)).second;
    assert(inserted && "permission identifiers are unique within a manifest");
}

// Example, dialog: its default members message, save and open give three commands and six
// permissions, and the four exceptions bring the total to ten. Example, core:app: eight derived
// and seven further commands give thirty permissions.
PermissionManifest build_manifest(const ModuleTable& table) {
    PermissionManifest manifest;
    PermissionSet default_set;
    default_set.identifier = std::string(shell::acl::kDefaultSetIdentifier);
    default_set.description = "";
    // The default set stores identifiers exactly as listed, references and exception identifiers
    // included. Only the command list below is filtered.
    for (const auto member : table.default_members) {
        default_set.permissions.emplace_back(member);
    }
    manifest.default_set = std::move(default_set);

    std::vector<std::string> commands;
    for (const auto member : table.default_members) {
        // Any colon marks a reference to another module's set, such as "core:path:default", and no
        // command is derived from it.
        const bool set_reference = member.find(':') != std::string_view::npos;
        if (!set_reference && !is_exception(table, member)) {
            commands.push_back(command_of_member(member));
        }
    }
    // A name here that a default member also yields would produce the same identifiers twice and
    // trip the assert in insert_permission.
    commands.insert(commands.end(), table.further_commands.begin(), table.further_commands.end());

    // Each command gets both halves: an allow and a deny permission, built by the shell's helpers
    // from the command name.
    for (const auto& command : commands) {
        insert_permission(manifest, shell::acl::allow_permission(command));
        insert_permission(manifest, shell::acl::deny_permission(command));
    }
    // Exceptions go last. An exception identifier must not match a derived one; dialog's
    // "allow-ask" does not, because "ask" is not one of its commands.
    for (const auto& permission : table.exceptions) {
        insert_permission(manifest, permission);
    }
    return manifest;
}

}  // namespace

// Gives one manifest for each of the 14 tables. The result comes out in key order, "core" first
// and then the "core:" modules, whatever order the tables are written in.
std::map<std::string, PermissionManifest> build_permission_manifests() {
    std::map<std::string, PermissionManifest> manifests;
    // The vector that module_tables returns lives until the loop ends. Its views point into
    // literals or the static shell_version_member, so each view stays valid while build_manifest
    // copies it.
    for (const auto& table : module_tables()) {
        [[maybe_unused]] const bool inserted =
            manifests.emplace(std::string(table.key), build_manifest(table)).second;
        assert(inserted && "module keys are unique");
    }
    return manifests;
}

}  // namespace ovra::config
