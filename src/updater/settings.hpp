// The update facility's settings, read once from the application description's
// plug-in settings for "updater".
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "updater/update_error.hpp"
#include "url/url.hpp"

namespace ovra::updater {

// Windows installer behaviour; the values in the order the settings name them.
enum class InstallMode { BasicUi, Quiet, Passive };

struct WindowsSettings {
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
};

struct UpdaterSettings {
    // Absolute manifest addresses, tried in order. Placeholders such as
    // "{{current_version}}" sit in them percent-encoded, as the URL parser left them.
    std::vector<url::Url> endpoints;
    // Base64 text of a minisign public-key file.
    std::string pubkey;
    WindowsSettings windows;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
};

inline constexpr const char* kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Reads the settings object. Keys are accepted in camel case and in kebab case
// ("installMode" or "install-mode"); unknown keys are ignored; `pubkey` is
// required, everything else has a default. Every endpoint must use "https"
// unless `dangerousInsecureTransportProtocol` is true. `settings` may be null
// (no entry in the description), which reads as an empty object.
Result<UpdaterSettings, UpdateError> read_updater_settings(const nlohmann::ordered_json* settings);

}  // namespace ovra::updater
