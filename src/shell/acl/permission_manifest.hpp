// The permission model: what a module lets a capability name, and the
// allow-/deny- rule by which a module's commands become permissions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovra::shell::acl {

using Json = nlohmann::json;

enum class TargetPlatform { Windows, Linux, MacOS, Android, IOS };

// One named right: the commands it allows or denies, and the scope values it
// hands to the module that owns it.
struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
    std::optional<std::string> description;
    std::optional<std::vector<TargetPlatform>> platforms;
    std::optional<std::uint64_t> version;  // positive when present

    friend bool operator==(const Permission&, const Permission&) = default;
};

// A named group of permissions. A member is either the identifier of a
// permission of the same manifest, or a reference "<module key>:<set identifier>"
// to a set of another manifest.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // in stored order, not sorted

    friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;         // identifier -> permission
    std::map<std::string, PermissionSet> permission_sets;  // further sets
    std::optional<Json> global_scope_schema;

    friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Module key -> manifest; std::map keeps the keys in ascending byte order.
using ManifestMap = std::map<std::string, PermissionManifest>;

inline constexpr std::string_view kDefaultSetIdentifier = "default";
inline constexpr std::string_view kAllowPrefix = "allow-";
inline constexpr std::string_view kDenyPrefix = "deny-";
inline constexpr std::string_view kCoreModulePrefix = "core:";
inline constexpr std::string_view kPluginCommandPrefix = "plugin:";

// The words of a command as a permission identifier writes them ("_" -> "-").
std::string permission_words(std::string_view command);

// The rule's pair for one command: allow-<words> allows [command] and denies
// nothing; deny-<words> denies [command] and allows nothing. Neither has a scope.
Permission allow_permission(std::string_view command);
Permission deny_permission(std::string_view command);

// The name under which a page calls a module's command: "plugin:" + the module
// key without "core:" + "|" + command.
std::string command_key(std::string_view module_key, std::string_view command);

// A set of `manifest` by identifier: "default" is the default set, any other
// identifier one of the further sets. Nullptr when there is none.
const PermissionSet* find_set(const PermissionManifest& manifest, std::string_view identifier);

}  // namespace ovra::shell::acl
