/*
 * Turns a Capability into an AccessTable by first adding up what the granted permissions mean,
 * then compiling grants for every resulting command key. A Resolution is threaded through the
 * mutually recursive take_reference and take_member, collecting allowed and denied keys,
 * per-module scopes and the (module key, member) pairs already expanded, which stops set cycles.
 * Origin texts are compiled once up front, so a bad one fails resolution. Each key then receives
 * its own freshly compiled grant list, and the manifests move into the table only after resolution
 * has finished reading them.
 */
#include "shell/acl/capability.hpp"

#include <set>
#include <utility>

namespace ovra::shell::acl {
namespace {

// Strips a leading "core:" so that "core:window" gives "window", the same name command_key uses;
// any other key comes back unchanged.
std::string_view module_name(std::string_view module_key) {
    if (module_key.substr(0, kCoreModulePrefix.size()) == kCoreModulePrefix) {
        module_key.remove_prefix(kCoreModulePrefix.size());
    }
    return module_key;
}

// What the granted permissions add up to, before any grant is compiled.
struct Resolution {
    std::set<std::string> allowed_keys;
    std::set<std::string> denied_keys;
    std::map<std::string, PluginScope> plugin_scopes;
    // Filled before a member is expanded, so a set reached twice, or a cycle such as a -> b -> a,
    // is expanded only once.
    std::set<std::pair<std::string, std::string>> seen;  // (module key, member) taken
};

Result<void, std::string> take_reference(const ManifestMap& manifests, std::string_view reference,
                                         Resolution& out);

Result<void, std::string> take_permission(const std::string& module_key,
                                          const Permission& permission, Resolution& out) {
    for (const auto& command : permission.commands_allowed) {
        out.allowed_keys.insert(command_key(module_key, command));
    }
    for (const auto& command : permission.commands_denied) {
        out.denied_keys.insert(command_key(module_key, command));
    }
    // Commands were already added above; on the failure below they stay in `out`, but the whole
    // resolution fails anyway.
    const bool names_commands =
        !permission.commands_allowed.empty() || !permission.commands_denied.empty();
    const bool has_scope = permission.scope_allow.has_value() || permission.scope_deny.has_value();
    if (!has_scope) return Ok{};
    // A scoped permission must name no commands, because scopes are kept per module in
    // plugin_scopes and there is no per-key place for them.
    if (names_commands) {
        return fail("permission " + module_key + ":" + permission.identifier +
                    " pairs commands with a scope, which the access table cannot hold");
    }
    // operator[] creates the module's entry on first use; later scoped permissions of the same
    // module append to the same lists in the order they are taken.
    PluginScope& scope = out.plugin_scopes[std::string(module_name(module_key))];
    if (permission.scope_allow) {
        scope.allow.insert(scope.allow.end(), permission.scope_allow->begin(),
                           permission.scope_allow->end());
    }
    if (permission.scope_deny) {
        scope.deny.insert(scope.deny.end(), permission.scope_deny->begin(),
                          permission.scope_deny->end());
    }
    return Ok{};
}

// A member without ":" names a permission (or else a set) of its own manifest;
// a member with one is a reference into another manifest. Each member is taken
// once, which also ends reference cycles.
Result<void, std::string> take_member(const ManifestMap& manifests, const std::string& module_key,
                                      const PermissionManifest& manifest, const std::string& member,
                                      Resolution& out) {
    // A reference is not recorded under this module; take_reference records the target member
    // under the target module's key.
    if (member.find(':') != std::string::npos) return take_reference(manifests, member, out);
    // Recorded before the lookup; an unknown member fails the whole resolution regardless.
    if (!out.seen.emplace(module_key, member).second) return Ok{};
    // A permission identifier wins over a set with the same identifier.
    if (auto it = manifest.permissions.find(member); it != manifest.permissions.end()) {
        return take_permission(module_key, it->second, out);
    }
    if (const PermissionSet* set = find_set(manifest, member)) {
        for (const auto& inner : set->permissions) {
            // Members of a set without ":" are looked up in this same manifest.
            auto taken = take_member(manifests, module_key, manifest, inner, out);
            if (!taken) return taken;
        }
        return Ok{};
    }
    return fail("unknown permission " + module_key + ":" + member);
}

Result<void, std::string> take_reference(const ManifestMap& manifests, std::string_view reference,
                                         Resolution& out) {
    // The last colon splits, so "core:window:default" gives module "core:window" and member
    // "default".
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) {
        return fail("permission reference without a module: " + std::string(reference));
    }
    const std::string module_key(reference.substr(0, colon));
    auto manifest = manifests.find(module_key);
    if (manifest == manifests.end()) return fail("unknown module " + module_key);
    return take_member(manifests, module_key, manifest->second,
                       std::string(reference.substr(colon + 1)), out);
}

Result<std::vector<url_pattern::GlobPattern>, std::string> compile_labels(
    const std::vector<std::string>& texts) {
    std::vector<url_pattern::GlobPattern> patterns;
    patterns.reserve(texts.size());
    for (const auto& text : texts) {
        auto pattern = compile_label_pattern(text);
        OVRA_RETURN_IF_ERROR(pattern);
        patterns.push_back(std::move(pattern).value());
    }
    return patterns;
}

// The grants of one key. Every grant compiles its own patterns: nothing
// compiled is shared between grants or keys. Origin patterns compile at their
// first test; resolve_capability has checked their texts once.
Result<std::vector<CommandGrant>, std::string> make_grants(const Capability& capability) {
    std::vector<CommandGrant> grants;
    // One grant for local pages plus one per origin: local with two origins gives 3.
    grants.reserve((capability.local ? 1 : 0) + capability.remote_origins.size());
    // Each call compiles the window and webview labels anew, so no grant shares patterns with
    // another; a label that fails to compile fails make_grants.
    auto add = [&](CallerContext caller) -> Result<void, std::string> {
        auto windows = compile_labels(capability.windows);
        OVRA_RETURN_IF_ERROR(windows);
        auto webviews = compile_labels(capability.webviews);
        OVRA_RETURN_IF_ERROR(webviews);
        grants.push_back(CommandGrant{std::move(caller), std::move(windows).value(),
                                      std::move(webviews).value(), std::nullopt});
        return Ok{};
    };
    if (capability.local) {
        OVRA_RETURN_IF_ERROR(add(LocalPage{}));
    }
    for (const auto& text : capability.remote_origins) {
        OVRA_RETURN_IF_ERROR(add(RemotePage{origin_pattern_compiled_on_first_use(text)}));
    }
    return grants;
}

Result<GrantMap, std::string> grant_keys(const std::set<std::string>& keys,
                                         const Capability& capability) {
    GrantMap map;
    for (const auto& key : keys) {
        // Compiled again for every key, so 10 keys with 3 grants each compile 30 grants; an empty
        // key set yields an empty map.
        auto grants = make_grants(capability);
        OVRA_RETURN_IF_ERROR(grants);
        map.emplace(key, std::move(grants).value());
    }
    return map;
}

}  // namespace

Result<std::shared_ptr<const AccessTable>, std::string> resolve_capability(
    ManifestMap manifests, const Capability& capability) {
    // Each origin text compiles once here, so that a text that does not
    // compile still fails the build rather than every later test.
    for (const auto& text : capability.remote_origins) {
        // The compiled pattern is discarded; only success matters here.
        OVRA_RETURN_IF_ERROR(compile_origin_pattern(text));
    }
    Resolution resolution;
    for (const auto& reference : capability.permissions) {
        OVRA_RETURN_IF_ERROR(take_reference(manifests, reference, resolution));
    }
    // Application commands go in by bare name, without command_key's prefix and without any
    // manifest lookup.
    for (const auto& command : capability.app_commands) {
        resolution.allowed_keys.insert(command);
    }
    auto allowed = grant_keys(resolution.allowed_keys, capability);
    OVRA_RETURN_IF_ERROR(allowed);
    // Denied keys receive exactly the same grants as allowed keys.
    auto denied = grant_keys(resolution.denied_keys, capability);
    OVRA_RETURN_IF_ERROR(denied);
    // Safe to move the manifests now: every take_ call read them by reference and has returned.
    return new_access_table(std::move(manifests), std::move(allowed).value(),
                            std::move(denied).value(), {}, std::move(resolution.plugin_scopes),
                            false);
}

}  // namespace ovra::shell::acl
