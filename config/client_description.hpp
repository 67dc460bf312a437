// The client's compiled-in application description: identity, packaging
// icons, update settings, the (empty) page-file table, package information,
// permission manifests, the resolved access table and the default window icon.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/version_text.hpp"  // kVersionText, generated from the project's version
#include "shell/app_description.hpp"

namespace ovra::config {

inline constexpr std::string_view kProductName = "Ovra";
inline constexpr std::string_view kIdentifier = "com.ovra.desktop-app";
inline constexpr std::string_view kUpdaterPluginName = "updater";

// Builds the record from constants only; called once, on the start-up's
// description thread. The error is a readable account of the step that failed,
// which with the compiled-in values does not happen.
Result<shell::ApplicationDescription, std::string> build_app_description(shell::AssetTable assets);

}  // namespace ovra::config
