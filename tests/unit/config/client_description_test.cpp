/*
 * Tests of the application description the client hands to the shell: its identity and packaging,
 * the updater as the only plugin with settings, an asset table that serves nothing, the permission
 * manifests with their access table, and the generated window icon. The description is built once,
 * on first use, and shared by every test. A failed build aborts the run, since none of the checks
 * could proceed without it.
 */
#include "config/client_description.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "config/window_icon.hpp"
#include "updater/settings.hpp"

namespace ovra::config {
namespace {

const shell::ApplicationDescription& description() {
    // A function-local static runs the build lambda once, on first use; later calls return the
    // same object.
    static const shell::ApplicationDescription built = [] {
        auto result = build_app_description(shell::AssetTable{});
        if (!result) {
            ADD_FAILURE() << result.error();
            // Aborting is needed because the lambda cannot return without a description.
            std::abort();
        }
        return std::move(*result);
    }();
    return built;
}

TEST(AppDescription, IdentityAndPackagingAreTheClientsOwn) {
    const auto& d = description();
    EXPECT_EQ(d.config.product_name, "Ovra");
    EXPECT_FALSE(d.config.main_binary_name.has_value());
    EXPECT_EQ(d.config.version, "0.1.8");
    EXPECT_EQ(d.config.identifier, "com.ovra.desktop-app");
    EXPECT_EQ(
        d.config.bundle.icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}));
    // The set-up step opens the main window; the shell must open none itself.
    EXPECT_TRUE(d.config.windows.empty());
    EXPECT_FALSE(d.config.content_security_policy.has_value());
    EXPECT_FALSE(d.config.freeze_prototype);
    EXPECT_FALSE(d.app_icon.has_value());

    EXPECT_EQ(d.package.name, "Ovra");
    EXPECT_EQ(d.package.authors, "Ovra");
    EXPECT_EQ(d.package.description, "Ovra Desktop App");
    EXPECT_EQ(d.package.package_name, "ovra-desktop");
    EXPECT_EQ(d.package.version, (shell::SemanticVersion{0, 1, 8, "", ""}));
    // One running version in both places.
    EXPECT_EQ(d.package.version.to_string(), d.config.version);
}

TEST(AppDescription, UpdaterIsTheOnlyPluginWithSettings) {
    const auto& plugins = description().plugins;
    // Exactly one plugin has settings, and the three named here must have none.
    ASSERT_EQ(plugins.size(), 1u);
    for (const char* name : {"opener", "notification", "dialog"})
        EXPECT_EQ(plugins.find(name), plugins.end()) << name;

    const auto it = plugins.find("updater");
    ASSERT_NE(it, plugins.end());
    const nlohmann::ordered_json& updater = it->second;
    ASSERT_TRUE(updater.is_object());
    // No other key: the update facility keeps its own defaults for the rest.
    EXPECT_EQ(updater.size(), 2u);
    // ordered_json keeps insertion order, so the dumped text must begin with endpoints and place
    // it before pubkey.
    const std::string text = updater.dump();
    EXPECT_EQ(text.rfind("{\"endpoints\":", 0), 0u) << text;
    EXPECT_LT(text.find("\"endpoints\""), text.find("\"pubkey\""));

    const auto& endpoints = updater.at("endpoints");
    ASSERT_TRUE(endpoints.is_array());
    ASSERT_EQ(endpoints.size(), 1u);
    const std::string endpoint = endpoints[0].get<std::string>();
    // The endpoint is checked only by shape: https, the fixed trailing path and a fixed length.
    EXPECT_EQ(endpoint.rfind("https://", 0), 0u) << endpoint;
    const std::string tail = "/main/latest.json";
    ASSERT_GE(endpoint.size(), tail.size());
    EXPECT_EQ(endpoint.substr(endpoint.size() - tail.size()), tail);
    EXPECT_EQ(endpoint.size(), 70u);

    const std::string pubkey = updater.at("pubkey").get<std::string>();
    // The key must be one string of base64 characters with a fixed length.
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_EQ(pubkey.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
}

TEST(AppDescription, UpdateFacilityAcceptsTheUpdaterSettings) {
    const auto& plugins = description().plugins;
    const auto it = plugins.find("updater");
    ASSERT_NE(it, plugins.end());
    // The updater's own reader takes a pointer to the settings JSON; it must accept them and leave
    // insecure transport off.
    auto settings = updater::read_updater_settings(&it->second);
    ASSERT_TRUE(settings);
    ASSERT_EQ(settings->endpoints.size(), 1u);
    EXPECT_EQ(settings->pubkey, it->second.at("pubkey").get<std::string>());
    EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
}

TEST(AppDescription, AssetTableServesNothing) {
    const auto& assets = description().assets;
    ASSERT_NE(assets, nullptr);
    // Root, empty, relative and absolute paths all find no asset and no CSP hashes.
    for (const char* path : {"/", "index.html", "/index.html", "", "assets/app.js"}) {
        EXPECT_FALSE(assets->get(path).has_value()) << path;
        EXPECT_TRUE(assets->csp_hashes(path).empty()) << path;
    }
    EXPECT_TRUE(assets->list().empty());
}

TEST(AppDescription, PermissionsAndAccessTableArePresent) {
    const auto& d = description();
    EXPECT_EQ(d.manifests.size(), 14u);
    ASSERT_NE(d.access_table, nullptr);
    // The access table must carry the same manifests the description lists.
    EXPECT_EQ(d.access_table->manifests, d.manifests);
}

TEST(AppDescription, DefaultWindowIconIsTheDiscWithItsMonogram) {
    const auto& icon = description().default_window_icon;
    ASSERT_TRUE(icon.has_value());
    ASSERT_EQ(icon->width, 32u);
    ASSERT_EQ(icon->height, 32u);
    // 32 × 32 pixels × 4 RGBA bytes = 4096.
    ASSERT_EQ(icon->rgba.size(), 4096u);
    // Pixel (x, y) starts at byte (y × 32 + x) × 4, with alpha at offset 3.
    auto pixel = [&](int x, int y) { return &icon->rgba[(y * 32 + x) * 4]; };

    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(pixel(x, y)[3], 0) << "corner " << x << "," << y;

    // Each colour channel within 6 of the disc colour and fully opaque.
    auto near_disc = [](const std::uint8_t* p) {
        return std::abs(p[0] - 207) <= 6 && std::abs(p[1] - 220) <= 6 && std::abs(p[2] - 79) <= 6 &&
               p[3] == 255;
    };
    // Between the monogram and the rim, and inside the monogram's hole.
    for (auto [x, y] : {std::pair{16, 2}, {2, 16}, {29, 16}, {16, 16}})
        EXPECT_TRUE(near_disc(pixel(x, y))) << "disc at " << x << "," << y;
    // On the monogram's stroke: dark and opaque.
    for (auto [x, y] : {std::pair{16, 8}, {8, 16}, {23, 16}}) {
        const std::uint8_t* p = pixel(x, y);
        EXPECT_LT(p[0] + p[1] + p[2], 200) << "monogram at " << x << "," << y;
        EXPECT_EQ(p[3], 255);
    }
    // Soft edges: the rim has partly transparent pixels.
    int partial = 0;
    // Starting at 3 and stepping by 4 visits only alpha bytes; more than 8 partial values show the
    // rim is blended.
    for (std::size_t i = 3; i < icon->rgba.size(); i += 4)
        partial += icon->rgba[i] > 0 && icon->rgba[i] < 255;
    EXPECT_GT(partial, 8);
}

TEST(IconRenderer, EverySizeIsSquareRgbaWithTransparentCorners) {
    for (std::uint32_t size : {16u, 24u, 64u, 256u}) {
        // Example: size 16 gives 16 × 16 × 4 = 1024 bytes, with corner pixels 0, 15, 240 and 255.
        const auto rgba = render_icon(size);
        ASSERT_EQ(rgba.size(), std::size_t{size} * size * 4) << size;
        for (std::size_t corner : {std::size_t{0}, std::size_t{size - 1},
                                   std::size_t{size} * (size - 1), std::size_t{size} * size - 1})
            EXPECT_EQ(rgba[corner * 4 + 3], 0) << size;
        // The centre shows the disc through the monogram's hole.
        const std::size_t centre = (std::size_t{size / 2} * size + size / 2) * 4;
        // For size 16 the centre pixel is (8, 8), whose bytes start at (8 × 16 + 8) × 4 = 544.
        EXPECT_EQ(rgba[centre + 3], 255) << size;
        EXPECT_NEAR(rgba[centre + 1], 220, 6) << size;
    }
    // Size zero yields an empty buffer, with no corners to check.
    EXPECT_TRUE(render_icon(0).empty());
}

}  // namespace
}  // namespace ovra::config
