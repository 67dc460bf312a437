/*
 * Implements the naming rules of the permission model. It turns command words into identifiers,
 * builds the allow-/deny- pair for one command, forms the key a page calls a module's command by,
 * and looks up a set by identifier.
 */
#include "shell/acl/permission_manifest.hpp"

#include <algorithm>

namespace ovra::shell::acl {

std::string permission_words(std::string_view command) {
    std::string words(command);
    // Only underscores change: "set_title" becomes "set-title", giving "allow-set-title".
    std::replace(words.begin(), words.end(), '_', '-');
    return words;
}

Permission allow_permission(std::string_view command) {
    Permission permission;
    permission.identifier = std::string(kAllowPrefix) + permission_words(command);
    permission.commands_allowed.emplace_back(command);
    return permission;
}

Permission deny_permission(std::string_view command) {
    Permission permission;
    permission.identifier = std::string(kDenyPrefix) + permission_words(command);
    permission.commands_denied.emplace_back(command);
    return permission;
}

std::string command_key(std::string_view module_key, std::string_view command) {
    std::string_view module = module_key;
    if (module.substr(0, kCoreModulePrefix.size()) == kCoreModulePrefix) {
        module.remove_prefix(kCoreModulePrefix.size());
    }
    std::string key(kPluginCommandPrefix);
    // "core:window" with "set_title" gives "plugin:window|set_title".
    key.append(module).append("|").append(command);
    return key;
}

const PermissionSet* find_set(const PermissionManifest& manifest, std::string_view identifier) {
    // "default" is looked up only as default_set; an entry named "default" in permission_sets is
    // never found.
    if (identifier == kDefaultSetIdentifier) {
        return manifest.default_set ? &*manifest.default_set : nullptr;
    }
    auto it = manifest.permission_sets.find(std::string(identifier));
    return it == manifest.permission_sets.end() ? nullptr : &it->second;
}

}  // namespace ovra::shell::acl
