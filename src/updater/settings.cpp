/*
 * Reads the updater settings object into UpdaterSettings, checking each field's type and returning
 * the first fault as a Settings-kind error. Every key is found through `lookup`, which accepts
 * either of a key's two spellings and refuses both at once; the readers for switches, string lists
 * and the `windows` object build on it. `read_updater_settings` reads the endpoints, `pubkey`,
 * `windows` and the three switches in that order, so a fault earlier in that order hides any later
 * one. The endpoint scheme check comes last because one of the switches decides whether it
 * applies.
 */
#include "updater/settings.hpp"
#include "updater/json_kind.hpp"

#include <optional>
#include <string_view>

namespace ovra::updater {
namespace {

using Json = nlohmann::ordered_json;

UpdateError settings_error(std::string text) {
    return UpdateError{UpdateErrorKind::Settings, std::move(text)};
}

// The settings' keys, each under its camel-case and its kebab-case spelling.
struct Key {
    const char* camel;
    const char* kebab;
};
constexpr Key kEndpoints{"endpoints", "endpoints"};
constexpr Key kPubkey{"pubkey", "pubkey"};
constexpr Key kWindows{"windows", "windows"};
constexpr Key kInsecureTransport{"dangerousInsecureTransportProtocol",
                                 "dangerous-insecure-transport-protocol"};
constexpr Key kAcceptInvalidCerts{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"};
constexpr Key kAcceptInvalidHostnames{"dangerousAcceptInvalidHostnames",
                                      "dangerous-accept-invalid-hostnames"};
constexpr Key kInstallMode{"installMode", "install-mode"};
constexpr Key kInstallerArgs{"installerArgs", "installer-args"};

// The message names the camel-case spelling even when the document used the kebab one.
UpdateError wrong_type(std::string_view field, std::string_view expected, const Json& found) {
    return settings_error("invalid type for updater setting `" + std::string(field) +
                          "`: expected " + std::string(expected) + ", found " +
                          json_kind_name(found));
}

// The value under either spelling of `key`; both spellings at once are refused.
Result<const Json*, UpdateError> lookup(const Json& object, const Key& key) {
    const auto camel = object.find(key.camel);
    // Without this guard a key such as "pubkey" would be found under both spellings and refused as
    // its own duplicate.
    const auto kebab =
        std::string_view(key.camel) == key.kebab ? object.end() : object.find(key.kebab);
    // Both spellings present is refused whatever their values: "installMode" and "install-mode"
    // together give duplicate updater setting `installMode`.
    if (camel != object.end() && kebab != object.end())
        return fail(settings_error("duplicate updater setting `" + std::string(key.camel) + "`"));
    if (camel != object.end()) return &*camel;
    if (kebab != object.end()) return &*kebab;
    // A null pointer, not a failure, means absent; each caller picks the default or, for `pubkey`,
    // the missing-setting error.
    return static_cast<const Json*>(nullptr);
}

Result<bool, UpdateError> read_switch(const Json& object, const Key& key) {
    auto found = lookup(object, key);
    OVRA_RETURN_IF_ERROR(found);
    // An absent switch is false; a JSON null counts as present and fails the boolean check.
    if (!*found) return false;
    if (!(*found)->is_boolean()) return fail(wrong_type(key.camel, "a boolean", **found));
    return (*found)->get<bool>();
}

Result<std::vector<std::string>, UpdateError> read_string_list(const Json& value, const Key& key) {
    // Element order is kept, and an empty array gives an empty list rather than an error.
    if (!value.is_array()) return fail(wrong_type(key.camel, "an array of strings", value));
    std::vector<std::string> out;
    for (const auto& item : value) {
        // The first non-string element fails the whole list, and the message reports that
        // element's type, not the array's.
        if (!item.is_string()) return fail(wrong_type(key.camel, "an array of strings", item));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<WindowsSettings, UpdateError> read_windows(const Json& value) {
    if (!value.is_object()) return fail(wrong_type(kWindows.camel, "an object", value));
    WindowsSettings windows;
    auto mode = lookup(value, kInstallMode);
    OVRA_RETURN_IF_ERROR(mode);
    if (*mode) {
        const Json& m = **mode;
        if (!m.is_string()) return fail(wrong_type(kInstallMode.camel, "a string", m));
        const auto text = m.get<std::string>();
        // Matching is exact and case-sensitive, so "BasicUi" or "basic-ui" is an unknown mode.
        if (text == "basicUi")
            windows.install_mode = InstallMode::BasicUi;
        else if (text == "quiet")
            windows.install_mode = InstallMode::Quiet;
        else if (text == "passive")
            windows.install_mode = InstallMode::Passive;
        else
            return fail(settings_error("unknown install mode `" + text +
                                       "`, expected one of `basicUi`, `quiet`, `passive`"));
    }
    auto args = lookup(value, kInstallerArgs);
    OVRA_RETURN_IF_ERROR(args);
    if (*args) {
        auto list = read_string_list(**args, kInstallerArgs);
        OVRA_RETURN_IF_ERROR(list);
        windows.installer_args = std::move(list).value();
    }
    return windows;
}

}  // namespace

Result<UpdaterSettings, UpdateError> read_updater_settings(const Json* settings) {
    // A null pointer reads as this empty object, so a missing entry fails only for the missing
    // `pubkey`.
    static const Json kEmpty = Json::object();
    const Json& object = settings ? *settings : kEmpty;
    if (!object.is_object())
        return fail(
            settings_error("invalid type for the updater settings: expected an object, found " +
                           json_kind_name(object)));

    UpdaterSettings out;

    auto endpoints = lookup(object, kEndpoints);
    OVRA_RETURN_IF_ERROR(endpoints);
    if (*endpoints) {
        auto list = read_string_list(**endpoints, kEndpoints);
        OVRA_RETURN_IF_ERROR(list);
        for (const auto& text : *list) {
            // Each endpoint is parsed here, so one malformed address fails the whole read, with
            // the parser's message after its text.
            auto parsed = url::parse_url(text);
            if (!parsed)
                return fail(settings_error("invalid updater endpoint `" + text +
                                           "`: " + parsed.error().message));
            out.endpoints.push_back(std::move(parsed).value());
        }
    }

    auto pubkey = lookup(object, kPubkey);
    OVRA_RETURN_IF_ERROR(pubkey);
    if (!*pubkey) return fail(settings_error("missing updater setting `pubkey`"));
    if (!(*pubkey)->is_string()) return fail(wrong_type(kPubkey.camel, "a string", **pubkey));
    // The key is kept as text; it is not decoded or checked as a minisign key here.
    out.pubkey = (*pubkey)->get<std::string>();

    auto windows = lookup(object, kWindows);
    OVRA_RETURN_IF_ERROR(windows);
    if (*windows) {
        auto read = read_windows(**windows);
        OVRA_RETURN_IF_ERROR(read);
        out.windows = std::move(read).value();
    }

    // Each entry ties a key to the field it sets, so the three switches share one loop; the
    // references point into `out`, which outlives the loop.
    struct {
        const Key& key;
        bool& target;
    } switches[] = {
        {kInsecureTransport, out.dangerous_insecure_transport_protocol},
        {kAcceptInvalidCerts, out.dangerous_accept_invalid_certs},
        {kAcceptInvalidHostnames, out.dangerous_accept_invalid_hostnames},
    };
    for (auto& s : switches) {
        auto value = read_switch(object, s.key);
        OVRA_RETURN_IF_ERROR(value);
        s.target = *value;
    }

    // Runs after the switches because one of them decides it: an "http" endpoint is kept when
    // dangerousInsecureTransportProtocol is true and refused otherwise. With no endpoints there is
    // nothing to refuse.
    if (!out.dangerous_insecure_transport_protocol) {
        for (const auto& endpoint : out.endpoints)
            if (endpoint.scheme != "https") return fail(settings_error(kInsecureEndpointText));
    }
    return out;
}

}  // namespace ovra::updater
