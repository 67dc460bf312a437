// The application's permission data: the manifests of the shell's modules and
// plug-ins, and the capability that the access table is resolved from.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/acl/access_table.hpp"
#include "shell/acl/capability.hpp"
#include "shell/acl/permission_manifest.hpp"

namespace ovra::config {

// The pages that the capability admits: HTTPS pages of the product's host, and
// HTTPS pages of every subdomain of the product's domain, any path.
inline constexpr std::string_view ORIGIN_PATTERN_PRODUCT_HOST = "https://app.getovra.com/*";
inline constexpr std::string_view ORIGIN_PATTERN_ANY_SUBDOMAIN = "https://*.getovra.com/*";
// The only window the capability reaches.
inline constexpr std::string_view kMainWindowLabelPattern = "main";

// The name the app module gives its command that reports the shell's own version.
inline constexpr std::string_view kShellVersionCommand = "toolkit_version";

// The 14 manifests, keyed by module: "core", the nine "core:" modules, then
// the plug-ins dialog, notification, opener and updater.
std::map<std::string, shell::acl::PermissionManifest> build_permission_manifests();

// The client's capability before resolution.
shell::acl::Capability client_capability();

// Resolves the client's capability against `manifests`; the table takes them over.
Result<std::shared_ptr<const shell::acl::AccessTable>, std::string> build_access_table(
    std::map<std::string, shell::acl::PermissionManifest> manifests);

}  // namespace ovra::config
