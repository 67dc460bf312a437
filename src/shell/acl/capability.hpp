// A capability: which permission sets reach which windows and callers. It is
// resolved once into an AccessTable and not kept in its literal form.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/acl/access_table.hpp"
#include "shell/acl/permission_manifest.hpp"

namespace ovra::shell::acl {

struct Capability {
    std::vector<std::string> windows;         // label glob texts
    std::vector<std::string> webviews;        // label glob texts
    bool local = true;                        // pages the shell serves itself
    std::vector<std::string> remote_origins;  // origin pattern texts, in grant order
    // Granted sets or permissions, each "<module key>:<identifier>"
    // ("core:default", "dialog:allow-ask").
    std::vector<std::string> permissions;
    // The application's own commands, keyed by their bare names.
    std::vector<std::string> app_commands;
};

// Resolves `capability` against `manifests`, which the table then owns.
//
// Every command that a granted permission allows (following set references)
// becomes one key of `allowed`; every command one denies, a key of `denied`.
// Each key gets, in this order, a local-page grant (when `local`) and one
// remote-page grant per origin, each grant compiling its own patterns. A granted
// permission that names no command gives its scope to its module's entry in
// `plugin_scopes`. Fails on an unknown set or permission, on a pattern that does
// not compile, and on a permission that pairs commands with a scope (the table
// would have nowhere to keep that restriction).
Result<std::shared_ptr<const AccessTable>, std::string> resolve_capability(
    ManifestMap manifests, const Capability& capability);

}  // namespace ovra::shell::acl
