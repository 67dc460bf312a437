#include "updater/checker.hpp"

#include <array>

#include "url/percent_encoding.hpp"

// Kept whole in the program's data so that the packaging step can find the
// 27 bytes and overwrite the last three with the kind it produced; volatile
// so that no build folds the reads below into a constant.
extern "C" {
volatile char ovra_installer_kind_marker[28] = "OVRA-DESKTOP-INSTALLER::NSS";
}

namespace ovra::updater {
namespace {

bool is_2xx(long status) {
    return status >= 200 && status <= 299;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Control bytes, DEL, every non-ASCII byte and "+" (which a query would read as a blank).
std::string encode_version_for_address(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x1F || byte >= 0x7F || byte == '+') {
            url::percent_encode_byte(byte, out);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string fallback_platforms_text(const std::vector<std::string>& keys) {
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) list += ", ";
        list += "\"" + keys[i] + "\"";
    }
    list += "]";
    return "None of the fallback platforms `" + list +
           "` were found in the response `platforms` object";
}

}  // namespace

InstallerKind installer_kind_from_marker(std::string_view marker) {
    if (marker.size() != 27 || marker.substr(0, 24) != kInstallerKindMarkerPrefix)
        return InstallerKind::Unknown;
    const std::string_view kind = marker.substr(24);
    if (kind == "DEB") return InstallerKind::Deb;
    if (kind == "RPM") return InstallerKind::Rpm;
    if (kind == "APP") return InstallerKind::AppImage;
    if (kind == "MSI") return InstallerKind::Msi;
    if (kind == "NSS") return InstallerKind::Nsis;
    return InstallerKind::Unknown;
}

InstallerKind current_installer_kind() {
    std::string marker;
    for (std::size_t i = 0; i < sizeof(ovra_installer_kind_marker) && ovra_installer_kind_marker[i];
         ++i)
        marker += ovra_installer_kind_marker[i];
    return installer_kind_from_marker(marker);
}

std::string_view installer_kind_name(InstallerKind kind) {
    switch (kind) {
        case InstallerKind::Deb:
            return "deb";
        case InstallerKind::Rpm:
            return "rpm";
        case InstallerKind::AppImage:
            return "appimage";
        case InstallerKind::Msi:
            return "msi";
        case InstallerKind::Nsis:
            return "nsis";
        case InstallerKind::Unknown:
            break;
    }
    return "unknown";
}

Result<void, UpdateError> check_architecture(std::string_view arch) {
    if (is_known_architecture(arch)) return Ok{};
    return fail(UpdateError{UpdateErrorKind::Environment, kUnsupportedArchText});
}

Result<UpdateChecker, UpdateError> make_update_checker(CheckerInputs inputs) {
    // Without an endpoint there is nothing to ask.
    if (inputs.settings.endpoints.empty())
        return fail(UpdateError{UpdateErrorKind::Settings, kNoEndpointsText});
    // The program's directory receives nothing from the check, but the
    // installer start needs it; a program without one cannot be updated.
    OVRA_RETURN_IF_ERROR(inputs.executable);
    const std::filesystem::path directory = inputs.executable.value().parent_path();
    if (directory.empty())
        return fail(UpdateError{UpdateErrorKind::Environment, kNoExtractPathText});
    // This build's architecture must be one that releases are named for: kReleaseArch, checked
    // when the client is built (beside its definition).

    UpdateChecker checker;
    checker.endpoints = inputs.settings.endpoints;
    checker.current_version = std::move(inputs.current_version);
    checker.installer_kind = inputs.installer_kind;
    checker.settings = std::move(inputs.settings);
    checker.args = std::move(inputs.args);
    checker.product_name = std::move(inputs.product_name);
    checker.extract_path = directory;
    checker.cleanup = std::move(inputs.cleanup);
    return checker;
}

std::string fill_endpoint_placeholders(std::string address, const Version& current_version,
                                       std::string_view target, std::string_view arch,
                                       InstallerKind kind) {
    const std::string version = encode_version_for_address(current_version.to_string());
    const std::string_view bundle = installer_kind_name(kind);
    const std::array<std::pair<std::string_view, std::string_view>, 8> replacements = {{
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", target},
        {"%7B%7Barch%7D%7D", arch},
        {"%7B%7Bbundle_type%7D%7D", bundle},
        {"{{current_version}}", version},
        {"{{target}}", target},
        {"{{arch}}", arch},
        {"{{bundle_type}}", bundle},
    }};
    for (const auto& [from, to] : replacements) replace_all(address, from, to);
    return address;
}

std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       InstallerKind kind) {
    std::vector<std::string> keys;
    const std::string base = std::string(target) + "-" + std::string(arch);
    if (kind != InstallerKind::Unknown)
        keys.push_back(base + "-" + std::string(installer_kind_name(kind)));
    keys.push_back(base);
    return keys;
}

Result<std::optional<AvailableUpdate>, UpdateError> check_for_update(const UpdateChecker& checker) {
    // Headers: the checker's own, plus Accept unless one is there.
    std::vector<net::HttpHeader> headers = checker.headers;
    net::add_header_unless_present(headers, "Accept", "application/json");

    std::optional<UpdateError> last_error;
    std::optional<UpdateManifest> manifest;
    nlohmann::ordered_json raw_json;

    // Each endpoint once, in order.
    for (const auto& endpoint : checker.endpoints) {
        const std::string address =
            fill_endpoint_placeholders(endpoint.serialize(), checker.current_version,
                                       checker.target, checker.arch, checker.installer_kind);
        auto parsed = url::parse_url(address);
        // The endpoint came from the settings; only its filled-in form fails here.
        if (!parsed) return fail(UpdateError{UpdateErrorKind::Settings, parsed.error().message});

        net::HttpRequest request;
        request.url = parsed.value().serialize();
        request.headers = headers;
        request.user_agent = kUpdaterUserAgent;
        request.https_only = !checker.settings.dangerous_insecure_transport_protocol;
        request.verify_peer = !checker.settings.dangerous_accept_invalid_certs;
        request.verify_host = !checker.settings.dangerous_accept_invalid_hostnames;
        request.ca_file = checker.ca_file;
        request.max_body_bytes = kMaxManifestBytes;

        // Only a 2xx body other than 204's is read; the others say nothing to the check.
        std::string body;
        auto response = net::http_get_streamed(
            request,
            [](const net::HttpResponseHead& head) {
                return is_2xx(head.status) && head.status != 204;
            },
            [&body](const std::uint8_t* data, std::size_t length) {
                body.append(reinterpret_cast<const char*>(data), length);
            });
        if (!response) {
            last_error = UpdateError{UpdateErrorKind::Network, response.error().message};
            continue;
        }
        const long status = response.value().status;
        // Any status outside 2xx: next endpoint, the remembered error stays as it was.
        if (!is_2xx(status)) continue;
        if (status == 204) return std::optional<AvailableUpdate>{};

        auto document = decode_manifest_json(body);
        if (!document)
            return fail(UpdateError{
                UpdateErrorKind::Manifest,
                "error decoding the response body of " + request.url + ": " + document.error()});
        auto read = read_update_manifest(document.value());
        if (!read) {
            last_error = std::move(read).error();
            continue;
        }
        last_error.reset();
        manifest = std::move(read).value();
        raw_json = std::move(document).value().value;
        break;
    }

    // No endpoint gave a manifest: the last error remembered, else none valid
    // (every endpoint answered with a status outside 2xx).
    if (last_error) return fail(std::move(*last_error));
    if (!manifest) return fail(UpdateError{UpdateErrorKind::Status, kNoValidReleaseText});

    // Newer only when strictly greater.
    const bool newer = compare_versions(manifest->version, checker.current_version) > 0;

    // The release file for this client, picked even when not newer so that a
    // manifest without this client's entry is reported.
    const url::Url* download_url = nullptr;
    const std::string* signature = nullptr;
    if (manifest->platforms) {
        const auto keys = platform_keys(checker.target, checker.arch, checker.installer_kind);
        for (const auto& key : keys) {
            const auto found = manifest->platforms->find(key);
            if (found == manifest->platforms->end()) continue;
            download_url = &found->second.url;
            signature = &found->second.signature;
            break;
        }
        if (!download_url)
            return fail(UpdateError{UpdateErrorKind::Manifest, fallback_platforms_text(keys)});
    } else {
        // The reader guarantees both when there is no `platforms`.
        download_url = &*manifest->url;
        signature = &*manifest->signature;
    }

    if (!newer) return std::optional<AvailableUpdate>{};
    AvailableUpdate update;
    update.version = manifest->version.to_string();
    update.current_version = checker.current_version.to_string();
    update.notes = manifest->notes;
    update.pub_date = manifest->pub_date;
    update.download_url = *download_url;
    update.signature = *signature;
    update.raw_json = std::move(raw_json);
    update.product_name = checker.product_name;
    update.headers = checker.headers;
    update.settings = checker.settings;
    update.args = checker.args;
    update.cleanup = checker.cleanup;
    update.ca_file = checker.ca_file;
    return std::optional<AvailableUpdate>{std::move(update)};
}

}  // namespace ovra::updater
