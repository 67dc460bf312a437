// The update check: the checker made from the settings, the request to each
// manifest address, the choice of this client's release and the version order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "net/http_client.hpp"
#include "updater/settings.hpp"
#include "updater/update_error.hpp"
#include "updater/update_manifest.hpp"
#include "updater/version.hpp"
#include "url/url.hpp"

namespace ovra::updater {

// The kind of installer that delivered this program.
enum class InstallerKind { Deb, Rpm, AppImage, Msi, Nsis, Unknown };

// The packaging step writes the kind into the program as a fixed marker text
// of 27 characters: this 24-character prefix, then three letters naming the
// kind ("DEB", "RPM", "APP", "MSI", "NSS"). Any other content or length is unknown.
inline constexpr std::string_view kInstallerKindMarkerPrefix = "OVRA-DESKTOP-INSTALLER::";
InstallerKind installer_kind_from_marker(std::string_view marker);
// The kind named by this program's own marker (nsis for the shipped client).
InstallerKind current_installer_kind();
// "deb", "rpm", "appimage", "msi", "nsis" or "unknown".
std::string_view installer_kind_name(InstallerKind kind);

// Releases of this client are built for 64-bit Windows, whatever system
// runs the build: the check always asks for that target and architecture.
inline constexpr std::string_view kReleaseTarget = "windows";
inline constexpr std::string_view kReleaseArch = "x86_64";
// "x86", "x86_64", "arm" and "aarch64": the architectures the facility knows.
constexpr bool is_known_architecture(std::string_view arch) {
    return arch == "x86" || arch == "x86_64" || arch == "arm" || arch == "aarch64";
}
// The release architecture is fixed when the client is built, so its check is made then.
static_assert(is_known_architecture(kReleaseArch),
              "releases name an architecture the facility knows");
// Fails for anything but the known architectures.
Result<void, UpdateError> check_architecture(std::string_view arch);

inline constexpr const char* kNoEndpointsText = "Updater does not have any endpoints set.";
inline constexpr const char* kNoExtractPathText =
    "Failed to determine updater package extract path.";
inline constexpr const char* kUnsupportedArchText =
    "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.";
inline constexpr const char* kNoValidReleaseText =
    "Could not fetch a valid release JSON from the remote";

// A manifest is a few hundred bytes of JSON; a body beyond this bound (an
// endless or hostile answer) fails the request instead of filling memory.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{16} << 20;

// The facility's User-Agent, for the check and the download alike.
inline constexpr const char* kUpdaterUserAgent = "ovra-desktop-updater/1";

struct UpdateChecker {
    std::vector<url::Url> endpoints;
    Version current_version;
    std::string target{kReleaseTarget};
    std::string arch{kReleaseArch};
    InstallerKind installer_kind = InstallerKind::Unknown;
    std::vector<net::HttpHeader> headers;  // none for this client
    UpdaterSettings settings;
    // The program's command line as read at start-up; the first is the program.
    std::vector<std::string> args;
    std::string product_name;
    // The directory holding the running program.
    std::filesystem::path extract_path;
    // Runs the shell's clean-up before the installer start ends the process.
    std::function<void()> cleanup;
    // Tests only: a CA bundle in place of the system's store (never set in the client).
    std::optional<std::string> ca_file;
};

// What the checker is made from; the shell's plug-in gathers these.
struct CheckerInputs {
    UpdaterSettings settings;
    Version current_version;
    std::vector<std::string> args;
    std::string product_name;
    // The running program's path, or the system's reason why it is not known.
    Result<std::filesystem::path, UpdateError> executable =
        fail(UpdateError{UpdateErrorKind::Environment, {}});
    InstallerKind installer_kind = InstallerKind::Unknown;
    std::function<void()> cleanup;
};

Result<UpdateChecker, UpdateError> make_update_checker(CheckerInputs inputs);

struct AvailableUpdate {
    std::string version;          // normalised, without leading "v"
    std::string current_version;  // the running client's
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    url::Url download_url;
    std::string signature;
    nlohmann::ordered_json raw_json;  // the manifest as read
    // Carried over from the checker for the download and installer start.
    std::string product_name;
    std::vector<net::HttpHeader> headers;
    UpdaterSettings settings;
    std::vector<std::string> args;
    std::function<void()> cleanup;
    std::optional<std::string> ca_file;
};

// Fills in the placeholders of an endpoint's serialised address, in this order,
// every occurrence of each: the percent-encoded "{{current_version}}",
// "{{target}}", "{{arch}}", "{{bundle_type}}", then the same four as written.
std::string fill_endpoint_placeholders(std::string address, const Version& current_version,
                                       std::string_view target, std::string_view arch,
                                       InstallerKind kind);

// The platform keys this client looks for, most specific first.
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       InstallerKind kind);

// Asks each endpoint in order. Nothing: no newer release.
Result<std::optional<AvailableUpdate>, UpdateError> check_for_update(const UpdateChecker& checker);

}  // namespace ovra::updater
