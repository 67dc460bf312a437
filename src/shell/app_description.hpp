// The compiled-in description of an application, as the shell consumes it.
// The values are the application's (see config/); the shapes are the shell's.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/semantic_version.hpp"
#include "shell/acl/access_table.hpp"
#include "shell/acl/permission_manifest.hpp"

namespace ovra::shell {

using SemanticVersion = ovra::SemanticVersion;

struct BundleSettings {
    std::vector<std::string> icons;
};

struct WindowConfig {};  // declared windows: the client declares none

// Configuration record: the fields the application sets, the rest stay defaults.
struct ApplicationSettings {
    std::string product_name;
    std::optional<std::string> main_binary_name;
    std::string version;
    std::string identifier;
    BundleSettings bundle;
    std::vector<WindowConfig> windows;
    std::optional<std::string> content_security_policy;
    bool freeze_prototype = false;
};

// Plug-in name to its JSON settings.
using PluginSettings = std::unordered_map<std::string, nlohmann::ordered_json>;

// Page files compiled into the application (the client has none).
class AssetTable {
  public:
    void setup() {}
    std::optional<std::vector<std::uint8_t>> get(const std::string& path) const;
    std::vector<std::string> list() const { return {}; }
    std::vector<std::string> csp_hashes(const std::string& path) const { return {}; }

  private:
    std::map<std::string, std::vector<std::uint8_t>> files_;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Raw RGBA pixels, rows top to bottom, alpha not premultiplied.
struct WindowIcon {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct ApplicationDescription {
    ApplicationSettings config;
    PluginSettings plugins;
    std::shared_ptr<const AssetTable> assets;
    PackageInfo package;
    std::map<std::string, acl::PermissionManifest> manifests;
    std::shared_ptr<const acl::AccessTable> access_table;
    std::optional<WindowIcon> app_icon;
    std::optional<WindowIcon> default_window_icon;
    std::vector<std::string> global_page_scripts;
};

}  // namespace ovra::shell
