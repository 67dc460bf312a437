// Placeholder: the permission manifests are filled in with the permissions work.
#pragma once

namespace ovra::shell::acl {
struct PermissionManifest {};
}  // namespace ovra::shell::acl
