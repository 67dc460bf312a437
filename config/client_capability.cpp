/*
 * Builds the client's one capability: the main window, local pages and HTTPS pages matching the
 * two origin patterns, with the default sets of core and four plug-ins plus the open_new_window
 * app command. build_access_table resolves it against the caller's manifests.
 */
#include <utility>

#include "config/permissions.hpp"

namespace ovra::config {

// An edit to either origin pattern stops compiling until the length asserted here is changed to
// match.
static_assert(ORIGIN_PATTERN_PRODUCT_HOST.size() == 25);
static_assert(ORIGIN_PATTERN_ANY_SUBDOMAIN.size() == 23);

shell::acl::Capability client_capability() {
    shell::acl::Capability capability;
    capability.windows = {std::string(kMainWindowLabelPattern)};
    capability.local = true;
    capability.remote_origins = {std::string(ORIGIN_PATTERN_PRODUCT_HOST),
                                 std::string(ORIGIN_PATTERN_ANY_SUBDOMAIN)};
    capability.permissions = {"core:default", "opener:default", "notification:default",
                              "dialog:default", "updater:default"};
    capability.app_commands = {"open_new_window"};
    return capability;
}

Result<std::shared_ptr<const shell::acl::AccessTable>, std::string> build_access_table(
    std::map<std::string, shell::acl::PermissionManifest> manifests) {
    return shell::acl::resolve_capability(std::move(manifests), client_capability());
}

}  // namespace ovra::config
