#include "config/client_description.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "config/permissions.hpp"
#include "config/window_icon.hpp"
#include "shell/bridge_scripts.hpp"
#include "updater/version.hpp"

#ifndef OVRA_UPDATE_ENDPOINT
#error "OVRA_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef OVRA_UPDATE_PUBKEY
#error "OVRA_UPDATE_PUBKEY must be set by the build"
#endif

namespace ovra::config {

namespace {

constexpr const char* kBundleIcons[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
    "icons/icon.icns", "icons/icon.ico",
};

shell::WindowIcon default_window_icon() {
    shell::WindowIcon icon;
    icon.width = kWindowIconSize;
    icon.height = kWindowIconSize;
    icon.rgba = render_icon(kWindowIconSize);
    return icon;
}

}  // namespace

Result<shell::ApplicationDescription, std::string> build_app_description(shell::AssetTable assets) {
    shell::ApplicationDescription description;

    // Identity and packaging; every other field keeps the shell's default:
    // no declared windows (the set-up step opens the main window), no
    // content-security policy, prototypes not frozen.
    shell::ApplicationSettings& settings = description.config;
    settings.product_name = std::string(kProductName);
    settings.version = std::string(kVersionText);
    settings.identifier = std::string(kIdentifier);
    for (const char* icon : kBundleIcons) settings.bundle.icons.emplace_back(icon);

    // The update facility's settings, its only plug-in entry. The address
    // and key are build settings so that a test build can carry its own.
    nlohmann::ordered_json update_settings = nlohmann::ordered_json::object();
    update_settings["endpoints"] =
        nlohmann::ordered_json::array({std::string(OVRA_UPDATE_ENDPOINT)});
    update_settings["pubkey"] = std::string(OVRA_UPDATE_PUBKEY);
    description.plugins.emplace(std::string(kUpdaterPluginName), std::move(update_settings));

    // The page-file table stays empty: every page comes from the product's servers.
    description.assets = std::make_shared<const shell::AssetTable>(std::move(assets));

    // Package information; its version is the configuration's version text.
    auto version = updater::parse_version(std::string(kVersionText));
    if (!version) return fail("package version: " + version.error().message);
    description.package.name = std::string(kProductName);
    description.package.version = std::move(version).value();
    description.package.authors = "Ovra";
    description.package.description = "Ovra Desktop App";
    description.package.package_name = "ovra-desktop";

    // Permission manifests, and the access table that the capability
    // resolves to against its own copy of them.
    description.manifests = build_permission_manifests();
    auto table = build_access_table(description.manifests);
    if (!table) return fail("access table: " + table.error());
    description.access_table = std::move(*table);

    // No application icon; the default window icon.
    description.app_icon.reset();
    description.default_window_icon = default_window_icon();
    // The shell core's bridge script, then the notification plug-in's, which
    // adds its part to the object that the first one defines.
    description.global_page_scripts = {shell::core_bridge_script(),
                                       shell::notification_bridge_script()};
    return description;
}

}  // namespace ovra::config
