/*
 * Covers what feeds an update check: reading the updater settings from JSON, building a checker
 * from those settings and the process inputs, and the helpers for architecture names,
 * installer-kind markers, endpoint placeholders and platform keys. Each failure is checked for
 * both its UpdateErrorKind and its exact message. Inputs are built in memory, so only one test
 * touches the real running process.
 */
#include <gtest/gtest.h>

#include "common/process.hpp"
#include "updater/checker.hpp"
#include "updater/settings.hpp"

namespace ovra::updater {
namespace {

using Json = nlohmann::ordered_json;

// Parses with ordered_json and passes a pointer, because read_updater_settings also accepts
// nullptr for a description with no settings entry.
Result<UpdaterSettings, UpdateError> settings_from(const char* text) {
    const Json json = Json::parse(text);
    return read_updater_settings(&json);
}

// With only endpoints and pubkey given, the install mode defaults to Passive, installer args are
// empty and all three dangerous switches are off.
TEST(UpdaterSettings, ReadsTheClientsSettingsWithTheDefaults) {
    auto s = settings_from(
        R"({"endpoints":["https://files.example.test/main/latest.json"],"pubkey":"S0VZ"})");
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_EQ(s->endpoints.size(), 1u);
    EXPECT_EQ(s->endpoints[0].href(), "https://files.example.test/main/latest.json");
    EXPECT_EQ(s->pubkey, "S0VZ");
    EXPECT_EQ(s->windows.install_mode, InstallMode::Passive);
    EXPECT_TRUE(s->windows.installer_args.empty());
    EXPECT_FALSE(s->dangerous_insecure_transport_protocol);
    EXPECT_FALSE(s->dangerous_accept_invalid_certs);
    EXPECT_FALSE(s->dangerous_accept_invalid_hostnames);
}

// Both spellings are read the same way. The http endpoint is accepted in both texts only because
// dangerousInsecureTransportProtocol is true there.
TEST(UpdaterSettings, AcceptsCamelAndKebabKeys) {
    for (const char* text : {
             R"({"pubkey":"k","windows":{"installMode":"quiet","installerArgs":["/D=C:\\x"]},
                 "dangerousAcceptInvalidCerts":true,"dangerousAcceptInvalidHostnames":true,
                 "dangerousInsecureTransportProtocol":true,"endpoints":["http://a.test/x"]})",
             R"({"pubkey":"k","windows":{"install-mode":"quiet","installer-args":["/D=C:\\x"]},
                 "dangerous-accept-invalid-certs":true,"dangerous-accept-invalid-hostnames":true,
                 "dangerous-insecure-transport-protocol":true,"endpoints":["http://a.test/x"]})"}) {
        auto s = settings_from(text);
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(s->windows.install_mode, InstallMode::Quiet);
        EXPECT_EQ(s->windows.installer_args, std::vector<std::string>{"/D=C:\\x"});
        EXPECT_TRUE(s->dangerous_accept_invalid_certs);
        EXPECT_TRUE(s->dangerous_accept_invalid_hostnames);
        EXPECT_TRUE(s->dangerous_insecure_transport_protocol);
        EXPECT_EQ(s->endpoints.at(0).scheme, "http");
    }
    // basicUi is the third install mode spelling; with no endpoints key at all the settings still
    // read successfully.
    auto basic = settings_from(R"({"pubkey":"k","windows":{"installMode":"basicUi"}})");
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->windows.install_mode, InstallMode::BasicUi);
}

TEST(UpdaterSettings, RefusesAnEndpointWithoutHttpsUnlessAllowed) {
    constexpr const char* kText =
        "The configured updater endpoint must use a secure protocol like `https`.";
    // A non-https scheme anywhere in the list (ftp included) refuses the whole settings, and an
    // explicit false for the switch behaves like leaving it out.
    for (
        const char* text :
        {R"({"endpoints":["http://files.example.test/latest.json"],"pubkey":"k"})",
         R"({"endpoints":["https://a.test/latest.json","ftp://b.test/latest.json"],"pubkey":"k"})",
         R"({"endpoints":["http://a.test/latest.json"],"pubkey":"k","dangerousInsecureTransportProtocol":false})"}) {
        SCOPED_TRACE(text);
        auto s = settings_from(text);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().kind, UpdateErrorKind::Settings);
        EXPECT_EQ(s.error().message, kText);
    }
}

TEST(UpdaterSettings, RefusesMalformedSettings) {
    // Each row pairs a settings text with its exact message, and a trailing '*' marks a prefix
    // whose tail comes from the address parser. Giving both spellings of one key is refused, and
    // the message names the camel-case spelling.
    const std::pair<const char*, const char*> rows[] = {
        {R"({"endpoints":["https://a.test/x"]})", "missing updater setting `pubkey`"},
        {R"({"endpoints":"https://a.test/x","pubkey":"k"})",
         "invalid type for updater setting `endpoints`: expected an array of strings, found a "
         "string"},
        {R"({"endpoints":[5],"pubkey":"k"})",
         "invalid type for updater setting `endpoints`: expected an array of strings, found a "
         "number"},
        {R"({"pubkey":7})",
         "invalid type for updater setting `pubkey`: expected a string, found a number"},
        {R"({"pubkey":"k","windows":{"installMode":"silent"}})",
         "unknown install mode `silent`, expected one of `basicUi`, `quiet`, `passive`"},
        {R"({"pubkey":"k","windows":{"installMode":"quiet","install-mode":"quiet"}})",
         "duplicate updater setting `installMode`"},
        {R"({"pubkey":"k","dangerousAcceptInvalidCerts":"yes"})",
         "invalid type for updater setting `dangerousAcceptInvalidCerts`: expected a boolean, "
         "found a string"},
        {R"({"pubkey":"k","endpoints":["not a url"]})", "invalid updater endpoint `not a url`: *"},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        auto s = settings_from(text);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().kind, UpdateErrorKind::Settings);
        const std::string want = expected;
        // want.back() needs every expected text to be non-empty, which each row is.
        if (want.back() == '*')
            EXPECT_EQ(s.error().message.substr(0, want.size() - 1),
                      want.substr(0, want.size() - 1));
        else
            EXPECT_EQ(s.error().message, want);
    }
    // No entry in the description at all: the key is still required.
    auto none = read_updater_settings(nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, UpdateErrorKind::Settings);
    EXPECT_EQ(none.error().message, "missing updater setting `pubkey`");
}

// exe is a Result, so a row can give the executable lookup either a path or an error.
CheckerInputs inputs_with(std::vector<std::string> endpoints,
                          Result<std::filesystem::path, UpdateError> exe) {
    CheckerInputs inputs;
    for (const auto& e : endpoints) inputs.settings.endpoints.push_back(url::parse_url(e).value());
    inputs.settings.pubkey = "k";
    inputs.current_version = parse_version("0.1.8").value();
    inputs.args = {"/opt/ovra/ovra-desktop", "--flag"};
    inputs.product_name = "Ovra";
    inputs.executable = std::move(exe);
    inputs.installer_kind = InstallerKind::Nsis;
    return inputs;
}

// Target and arch come out as windows and x86_64, the extract path is the executable's directory,
// headers are empty and ca_file is unset.
TEST(MakeUpdateChecker, FillsTheCheckerForThisClientsReleases) {
    auto checker =
        make_update_checker(inputs_with({"https://files.example.test/main/latest.json"},
                                        std::filesystem::path("/opt/ovra/ovra-desktop")));
    ASSERT_TRUE(checker) << checker.error().message;
    EXPECT_EQ(checker->target, "windows");
    EXPECT_EQ(checker->arch, "x86_64");
    EXPECT_EQ(checker->installer_kind, InstallerKind::Nsis);
    EXPECT_TRUE(checker->headers.empty());
    EXPECT_EQ(checker->extract_path, std::filesystem::path("/opt/ovra"));
    EXPECT_EQ(checker->current_version.to_string(), "0.1.8");
    EXPECT_EQ(checker->product_name, "Ovra");
    EXPECT_EQ(checker->args.size(), 2u);
    EXPECT_FALSE(checker->ca_file);
}

TEST(MakeUpdateChecker, FailsWithItsKindsAndTexts) {
    struct Row {
        const char* why;
        CheckerInputs inputs;
        UpdateErrorKind kind;
        const char* text;
    };
    // An empty endpoint list is a Settings error, a bare file name has no directory to extract
    // into, and an error from the executable lookup is passed on unchanged in both kind and text.
    const Row rows[] = {
        {"no endpoint in the settings",
         inputs_with({}, std::filesystem::path("/opt/ovra/ovra-desktop")),
         UpdateErrorKind::Settings, "Updater does not have any endpoints set."},
        {"a program path without a directory",
         inputs_with({"https://a.test/x"}, std::filesystem::path("ovra-desktop")),
         UpdateErrorKind::Environment, "Failed to determine updater package extract path."},
        {"the program's path is unknown: the system's text",
         inputs_with({"https://a.test/x"},
                     fail(UpdateError{UpdateErrorKind::Environment, "No such file or directory"})),
         UpdateErrorKind::Environment, "No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto checker = make_update_checker(row.inputs);
        ASSERT_FALSE(checker);
        EXPECT_EQ(checker.error().kind, row.kind);
        EXPECT_EQ(checker.error().message, row.text);
    }
}

// Uses the real process: the path must be absolute with a non-empty parent, the shape the
// bare-name row above shows make_update_checker needs, and the argument list must not be empty.
TEST(MakeUpdateChecker, TheRunningProgramHasAPathAndADirectory) {
    auto path = ovra::current_executable_path();
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_FALSE(path->parent_path().empty());
    const auto args = ovra::current_program_arguments();
    ASSERT_FALSE(args.empty());
}

// Only the four exact names pass. The check is case-sensitive, so X86_64 fails; x64 and the empty
// string are refused with the same message.
TEST(Architecture, KnowsFourNames) {
    for (const char* arch : {"x86", "x86_64", "arm", "aarch64"})
        EXPECT_TRUE(check_architecture(arch)) << arch;
    for (const char* arch : {"riscv64", "x64", "", "X86_64"}) {
        auto checked = check_architecture(arch);
        ASSERT_FALSE(checked) << arch;
        EXPECT_EQ(checked.error().kind, UpdateErrorKind::Environment);
        EXPECT_EQ(checked.error().message,
                  "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or "
                  "`aarch64`.");
    }
}

TEST(InstallerKindMarker, NamesTheKindByItsLastThreeLetters) {
    const std::string prefix(kInstallerKindMarkerPrefix);
    // The marker is 27 characters: the prefix plus a three-letter upper-case code. Another length,
    // a lower-case code, an unlisted code or a changed prefix all give Unknown.
    ASSERT_EQ(prefix.size() + 3, 27u);
    const std::pair<std::string, InstallerKind> rows[] = {
        {prefix + "DEB", InstallerKind::Deb},
        {prefix + "RPM", InstallerKind::Rpm},
        {prefix + "APP", InstallerKind::AppImage},
        {prefix + "MSI", InstallerKind::Msi},
        {prefix + "NSS", InstallerKind::Nsis},
        {prefix + "EXE", InstallerKind::Unknown},
        {prefix + "nss", InstallerKind::Unknown},
        {prefix + "NSSX", InstallerKind::Unknown},                 // 28 characters
        {prefix.substr(1) + "NSS", InstallerKind::Unknown},        // 26 characters
        {"X" + prefix.substr(1) + "NSS", InstallerKind::Unknown},  // other content
        {"", InstallerKind::Unknown},
    };
    for (const auto& [marker, kind] : rows)
        EXPECT_EQ(installer_kind_from_marker(marker), kind) << marker;
    // The shipped client is an NSIS install.
    EXPECT_EQ(current_installer_kind(), InstallerKind::Nsis);
    EXPECT_EQ(installer_kind_name(InstallerKind::Nsis), "nsis");
    EXPECT_EQ(installer_kind_name(InstallerKind::AppImage), "appimage");
    EXPECT_EQ(installer_kind_name(InstallerKind::Unknown), "unknown");
}

TEST(EndpointPlaceholders, AreFilledInEverySpellingAndOccurrence) {
    struct Row {
        const char* endpoint;
        const char* version;
        InstallerKind kind;
        const char* expected;
    };
    // Placeholders are replaced at every occurrence, whether the braces are percent-encoded by a
    // parsed address's serialization or written literally. An Unknown kind fills bundle_type with
    // "unknown", and a "+" in the version is percent-encoded.
    const Row rows[] = {
        {"https://u.test/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}", "0.1.8",
         InstallerKind::Nsis, "https://u.test/windows/x86_64/0.1.8?k=nsis"},
        // "+" would read as a blank in a query
        {"https://u.test/{{current_version}}/latest.json", "1.0.0+build.5", InstallerKind::Nsis,
         "https://u.test/1.0.0%2Bbuild.5/latest.json"},
        {"https://u.test/{{arch}}-{{arch}}/{{bundle_type}}", "1.0.0-rc.1", InstallerKind::Unknown,
         "https://u.test/x86_64-x86_64/unknown"},
        {"https://u.test/main/latest.json", "0.1.8", InstallerKind::Nsis,
         "https://u.test/main/latest.json"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.endpoint);
        // As the settings hold it: parsed, so the braces in the path are percent-encoded.
        const auto parsed = url::parse_url(row.endpoint).value();
        // Target and arch are passed as windows and x86_64 on every row, so only the endpoint,
        // version and kind vary.
        EXPECT_EQ(fill_endpoint_placeholders(parsed.serialize(), parse_version(row.version).value(),
                                             "windows", "x86_64", row.kind),
                  row.expected);
    }
    // Written as such, the placeholders are replaced too.
    EXPECT_EQ(
        fill_endpoint_placeholders("x{{target}}{{bundle_type}}", parse_version("0.1.8").value(),
                                   "windows", "x86_64", InstallerKind::Msi),
        "xwindowsmsi");
}

TEST(PlatformKeys, MostSpecificFirstAndOnlyTheShortOneWithoutAKind) {
    // Keys run from most specific to least; without a known installer kind only the short
    // target-arch key is offered.
    EXPECT_EQ(platform_keys("windows", "x86_64", InstallerKind::Nsis),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(platform_keys("windows", "x86_64", InstallerKind::Unknown),
              (std::vector<std::string>{"windows-x86_64"}));
}

}  // namespace
}  // namespace ovra::updater
