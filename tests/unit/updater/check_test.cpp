/*
 * Runs check_for_update against a shared local HTTPS test server. Each test sets the server's
 * routes, and the server's recorded requests show which endpoints were asked. checker_for builds a
 * checker that points at that server and uses its CA file. The tests then compare the result (an
 * update, no update, or an error with a kind and message) together with the request list. Together
 * they pin down the request headers, placeholder filling, the order and stopping rules of the
 * endpoint loop, the scheme rule, version comparison, platform entry choice, and the bounds on
 * size and nesting.
 */
#include <gtest/gtest.h>

#include "tests/support/https_server.hpp"
#include "updater/checker.hpp"

namespace ovra::updater {
namespace {

using ovra::testing::Route;
using ovra::testing::shared_https_server;

class UpdateCheck : public ::testing::Test {
  protected:
    // Recorded requests stay on the shared server between tests, so each test starts with an empty
    // list; every test sets its own routes.
    void SetUp() override { shared_https_server().clear_requests(); }

    // A checker for this client (0.1.8 unless told) asking `paths` on the test server.
    static UpdateChecker checker_for(const std::vector<std::string>& paths,
                                     const char* current = "0.1.8") {
        UpdateChecker checker;
        for (const auto& path : paths) {
            // An entry that already starts with "http" is a full address used as given, such as a
            // closed port, a plain-http address or a localhost address; anything else is a path on
            // the test server.
            const std::string address =
                path.rfind("http", 0) == 0 ? path : shared_https_server().url(path);
            // .value() assumes the address parses, so a malformed test address stops the test here
            // rather than inside the check.
            checker.endpoints.push_back(url::parse_url(address).value());
        }
        checker.current_version = parse_version(current).value();
        checker.installer_kind = InstallerKind::Nsis;
        checker.product_name = "Ovra";
        // Any non-empty key will do; the first test only expects it to be handed on to the update.
        checker.settings.pubkey = "k";
        // Using the server's own CA file lets the TLS handshake succeed for the host its
        // certificate names; the localhost row shows that another host name still fails.
        checker.ca_file = shared_https_server().ca_file();
        return checker;
    }

    // Paths are kept in the order the server received them, so a row can check both which
    // endpoints were asked and in what order.
    static std::vector<std::string> requested_paths() {
        std::vector<std::string> paths;
        for (const auto& r : shared_https_server().requests()) paths.push_back(r.path);
        return paths;
    }

    // A 200 answer with a JSON content type; rows build Route directly whenever they need another
    // status or body.
    static Route json(const std::string& body) {
        return Route{200, body, {{"Content-Type", "application/json"}}};
    }
};

// A flat manifest: the url and signature sit at the top level with no platforms object. Its
// version has a leading v, which raw_json keeps while the update's version drops it.
const std::string kFlat =
    R"({"version":"v0.2.0","notes":"n","pub_date":"2024-05-01T12:00:00Z",
        "url":"https://dl.example.test/Ovra_0.2.0_x64-setup.exe","signature":"U0lH"})";

// A port where nothing listens: connection refused.
std::string closed_address() {
    return "https://127.0.0.1:1/latest.json";
}

// Everything the checker supplies (product name, args, settings, CA file) travels with the update
// alongside the manifest's own fields.
TEST_F(UpdateCheck, FindsANewerReleaseAndHandsOnItsEntry) {
    shared_https_server().set_routes({{"/latest.json", json(kFlat)}});
    auto checker = checker_for({"/latest.json"});
    checker.args = {"ovra-desktop", "--x"};
    auto result = check_for_update(checker);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(result.value());
    const AvailableUpdate& update = *result.value();
    EXPECT_EQ(update.version, "0.2.0");
    EXPECT_EQ(update.current_version, "0.1.8");
    EXPECT_EQ(update.notes, "n");
    EXPECT_EQ(update.pub_date, "2024-05-01T12:00:00Z");
    EXPECT_EQ(update.download_url.href(), "https://dl.example.test/Ovra_0.2.0_x64-setup.exe");
    EXPECT_EQ(update.signature, "U0lH");
    EXPECT_EQ(update.raw_json.at("version"), "v0.2.0");
    EXPECT_EQ(update.product_name, "Ovra");
    EXPECT_EQ(update.args, checker.args);
    EXPECT_EQ(update.settings.pubkey, "k");
    EXPECT_EQ(update.ca_file, checker.ca_file);
}

// The served path is the endpoint after filling. The "+" in the version becomes %2B, and target,
// arch and bundle type come out as windows, x86_64 and nsis for this checker.
TEST_F(UpdateCheck, SendsAcceptAndItsOwnUserAgentAndFillsThePlaceholders) {
    shared_https_server().set_routes(
        {{"/1.0.0%2Bbuild.5/windows/x86_64/nsis/latest.json", json(kFlat)}});
    auto checker = checker_for(
        {"/{{current_version}}/{{target}}/{{arch}}/{{bundle_type}}/latest.json"}, "1.0.0+build.5");
    auto result = check_for_update(checker);
    ASSERT_TRUE(result) << result.error().message;
    const auto requests = shared_https_server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/1.0.0%2Bbuild.5/windows/x86_64/nsis/latest.json");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), kUpdaterUserAgent);

    // An Accept of the checker's own is kept, not doubled.
    shared_https_server().clear_requests();
    shared_https_server().set_routes({{"/latest.json", json(kFlat)}});
    auto own = checker_for({"/latest.json"});
    // A lower-case "accept" header still counts as the Accept header: the request carries the
    // checker's value and the default is not added.
    own.headers = {{"accept", "text/plain"}};
    ASSERT_TRUE(check_for_update(own));
    const auto again = shared_https_server().requests();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].header("Accept"), "text/plain");
}

// The rules of the endpoint loop: each row lists what the endpoints answer.
TEST_F(UpdateCheck, AsksEachEndpointOnceByTheRules) {
    // Has a version and url but no signature, so the manifest reader refuses it and the loop tries
    // the next endpoint.
    const std::string bad_manifest = R"({"version":"0.2.0","url":"https://dl.example.test/x.exe"})";
    struct Row {
        const char* why;
        std::vector<std::pair<std::string, Route>> routes;
        std::vector<std::string> endpoints;
        // Outcome: "update", "none", or an error text ('*' at the end: prefix;
        // empty: any text of the kind).
        std::string outcome;
        std::vector<std::string> expected_requests;
        std::optional<UpdateErrorKind> kind = std::nullopt;  // for a failure
    };
    // The closed address never reaches the server, so it never appears in expected_requests,
    // although the error text still names it.
    const std::string closed = closed_address();
    // Rows that move on to the next endpoint: 404, another failing status, a transport failure, an
    // announced oversize body and a malformed manifest. Rows that end the loop: 204, a non-JSON
    // 2xx body and a good manifest. A later 404 leaves an earlier transport or reader error in
    // place, and a later success drops it.
    const Row rows[] = {
        {"404 then a manifest on the second endpoint",
         {{"/b.json", json(kFlat)}},
         {"/a.json", "/b.json"},
         "update",
         {"/a.json", "/b.json"}},
        {"only 404",
         {},
         {"/a.json"},
         "Could not fetch a valid release JSON from the remote",
         {"/a.json"},
         UpdateErrorKind::Status},
        {"500 then 404",
         {{"/a.json", Route{500, "oops", {}}}},
         {"/a.json", "/b.json"},
         "Could not fetch a valid release JSON from the remote",
         {"/a.json", "/b.json"},
         UpdateErrorKind::Status},
        {"transport failure then a manifest: the failure is forgotten",
         {{"/b.json", json(kFlat)}},
         {closed, "/b.json"},
         "update",
         {"/b.json"}},
        {"transport failure then 404: the failure is what remains",
         {},
         {closed, "/b.json"},
         "HTTP request to " + closed + " failed: *",
         {"/b.json"},
         UpdateErrorKind::Network},
        {"204 ends the check quietly; later endpoints are not asked",
         {{"/a.json", Route{204, "", {}}}, {"/b.json", json(kFlat)}},
         {"/a.json", "/b.json"},
         "none",
         {"/a.json"}},
        {"a 2xx body that is not JSON ends the check at once",
         {{"/a.json", Route{200, "<html>hi</html>", {{"Content-Type", "text/html"}}}},
          {"/b.json", json(kFlat)}},
         {"/a.json", "/b.json"},
         "error decoding the response body of " + shared_https_server().url("/a.json") + ": *",
         {"/a.json"},
         UpdateErrorKind::Manifest},
        {"a malformed manifest, then a good one",
         {{"/a.json", json(bad_manifest)}, {"/b.json", json(kFlat)}},
         {"/a.json", "/b.json"},
         "update",
         {"/a.json", "/b.json"}},
        {"a malformed manifest, then 404: the reader's error remains",
         {{"/a.json", json(bad_manifest)}},
         {"/a.json", "/b.json"},
         "the `signature` field was not set on the updater response",
         {"/a.json", "/b.json"},
         UpdateErrorKind::Manifest},
        {"a good manifest stops the loop",
         {{"/a.json", json(kFlat)}, {"/b.json", json(kFlat)}},
         {"/a.json", "/b.json"},
         "update",
         {"/a.json"}},
        {"a manifest announced over the bound: refused before its body, like a transport failure",
         {{"/a.json", Route{200, std::string(1024, ' '), {}, 17 * 1024}}},
         {"/a.json", "/b.json"},
         "HTTP request to " + shared_https_server().url("/a.json") +
             " failed: the response body exceeds the limit of 16 MiB",
         {"/a.json", "/b.json"},
         UpdateErrorKind::Network},
        {"a manifest without end: refused at the bound",
         {{"/a.json", Route{200, "[", {}, 1, true}}},
         {"/a.json"},
         "HTTP request to " + shared_https_server().url("/a.json") +
             " failed: the response body exceeds the limit of 16 MiB",
         {"/a.json"},
         UpdateErrorKind::Network},
        {"the body of a 404 is not read, even one without end",
         {{"/a.json", Route{404, "x", {}, 1, true}}},
         {"/a.json"},
         "Could not fetch a valid release JSON from the remote",
         {"/a.json"},
         UpdateErrorKind::Status},
        {"a certificate for another host name: a transport failure",
         {},
         {"https://localhost:" + std::to_string(shared_https_server().port()) + "/a.json"},
         "",
         {},
         UpdateErrorKind::Network},
    };
    // Each row starts from an empty request list and its own routes, so no row sees another row's
    // requests.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        shared_https_server().clear_requests();
        shared_https_server().set_routes(row.routes);
        auto result = check_for_update(checker_for(row.endpoints));
        if (row.outcome == "update") {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_TRUE(result.value());
        } else if (row.outcome == "none") {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_FALSE(result.value());
        } else {
            ASSERT_FALSE(result);
            ASSERT_TRUE(row.kind) << "a failure row names its kind";
            EXPECT_EQ(result.error().kind, *row.kind);
            const std::string& text = result.error().message;
            if (row.outcome.empty()) {
                EXPECT_FALSE(text.empty());
            } else if (row.outcome.back() == '*') {
                const std::string prefix = row.outcome.substr(0, row.outcome.size() - 1);
                EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
            } else {
                EXPECT_EQ(text, row.outcome);
            }
        }
        // Checked for every row, success or failure; this is what shows which endpoints the loop
        // asked and where it stopped.
        EXPECT_EQ(requested_paths(), row.expected_requests);
    }
}

// The plain address is served for real: only the scheme rule can refuse it.
TEST_F(UpdateCheck, APlainHttpEndpointIsRefusedUnlessTheDangerSwitchAllowsIt) {
    // The route is really served over plain HTTP, so the empty request list proves the refusal
    // comes before anything reaches the server.
    shared_https_server().set_routes({{"/latest.json", json(kFlat)}});
    const std::string plain = shared_https_server().plain_url("/latest.json");
    auto checker = checker_for({plain});
    auto refused = check_for_update(checker);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, UpdateErrorKind::Network);
    EXPECT_EQ(refused.error().message.rfind(
                  "HTTP request to " + plain + " failed: Protocol \"http\" not supported", 0),
              0u)
        << refused.error().message;
    EXPECT_TRUE(requested_paths().empty());

    // Turning the switch on in the same checker's settings is enough for it to fetch the manifest
    // and find the update.
    checker.settings.dangerous_insecure_transport_protocol = true;
    auto allowed = check_for_update(checker);
    ASSERT_TRUE(allowed) << allowed.error().message;
    EXPECT_TRUE(allowed.value());
    EXPECT_EQ(requested_paths(), std::vector<std::string>{"/latest.json"});
}

TEST_F(UpdateCheck, AnAddressThatNoLongerParsesEndsTheCheckAtOnce) {
    // /b.json is served and valid, yet never asked: an endpoint that fails to parse after filling
    // ends the whole check with a Settings error instead of moving on.
    shared_https_server().set_routes({{"/b.json", json(kFlat)}});
    // With a pre-release the host ends in a number, so it must be an IPv4 address, and is not.
    auto result = check_for_update(
        checker_for({"https://{{current_version}}/latest.json", "/b.json"}, "1.0.0-rc.1"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Settings);
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_TRUE(requested_paths().empty());
}

TEST_F(UpdateCheck, DecidesNewerAndPicksThisClientsEntry) {
    const std::string nsis =
        R"("windows-x86_64-nsis":{"url":"https://dl.example.test/nsis.exe","signature":"N"})";
    const std::string plain =
        R"("windows-x86_64":{"url":"https://dl.example.test/plain.exe","signature":"P"})";
    const std::string other =
        R"("linux-x86_64":{"url":"https://dl.example.test/l.AppImage","signature":"L"})";
    // The message lists the keys tried, most specific first, as platform_keys gives them for an
    // NSIS client on windows x86_64.
    const std::string fallback_text =
        "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
        "in "
        "the response `platforms` object";
    struct Row {
        const char* why;
        std::string manifest;
        const char* current;
        // "" for no newer release; a download address; or an error text.
        std::string outcome;
    };
    // The older row with no matching key still fails, so a missing entry is reported even when the
    // version would not be newer. Versions compare after dropping a run of leading v. Build
    // metadata alone counts as newer (0.1.8+1 over 0.1.8), a release is above its release
    // candidate, and a candidate is not above its release.
    const Row rows[] = {
        {"only the short key", R"({"version":"0.2.0","platforms":{)" + plain + "}}", "0.1.8",
         "https://dl.example.test/plain.exe"},
        {"both keys: the kind's own wins",
         R"({"version":"0.2.0","platforms":{)" + plain + "," + nsis + "}}", "0.1.8",
         "https://dl.example.test/nsis.exe"},
        {"top-level pair without platforms", kFlat, "0.1.8",
         "https://dl.example.test/Ovra_0.2.0_x64-setup.exe"},
        {"neither key, newer", R"({"version":"0.2.0","platforms":{)" + other + "}}", "0.1.8",
         fallback_text},
        {"neither key, older: still a failure",
         R"({"version":"0.1.0","platforms":{)" + other + "}}", "0.1.8", fallback_text},
        {"the same version", R"({"version":"0.1.8","platforms":{)" + plain + "}}", "0.1.8", ""},
        {"an older version", R"({"version":"v0.1.7","platforms":{)" + plain + "}}", "0.1.8", ""},
        {"several leading v", R"({"version":"vvv0.1.9","platforms":{)" + plain + "}}", "0.1.8",
         "https://dl.example.test/plain.exe"},
        {"build metadata alone", R"({"version":"0.1.8+1","platforms":{)" + plain + "}}", "0.1.8",
         "https://dl.example.test/plain.exe"},
        {"the release over its release candidate",
         R"({"version":"1.2.0","platforms":{)" + plain + "}}", "1.2.0-rc.1",
         "https://dl.example.test/plain.exe"},
        {"a release candidate is not above its release",
         R"({"version":"1.2.0-rc.1","platforms":{)" + plain + "}}", "1.2.0", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        shared_https_server().set_routes({{"/latest.json", json(row.manifest)}});
        auto result = check_for_update(checker_for({"/latest.json"}, row.current));
        // An empty outcome means success with no update, an https prefix means success with that
        // download address, and anything else means a Manifest error with exactly that text.
        if (row.outcome.empty()) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_FALSE(result.value());
        } else if (row.outcome.rfind("https://", 0) == 0) {
            ASSERT_TRUE(result) << result.error().message;
            ASSERT_TRUE(result.value());
            EXPECT_EQ(result.value()->download_url.href(), row.outcome);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, UpdateErrorKind::Manifest);
            EXPECT_EQ(result.error().message, row.outcome);
        }
    }
}

// Hostile but well-formed bodies within the 16 MiB bound: the check stays
// linear in the number of entries and stops a deep nesting at its bound.
TEST_F(UpdateCheck, AManifestOfManyEntriesOrDeepNestingEndsAsAnyOther) {
    // Builds one platforms entry; the filler entries differ only in their key.
    const auto entry = [](const std::string& key, const std::string& file) {
        return "\"" + key + "\":{\"url\":\"https://dl.example.test/" + file +
               "\",\"signature\":\"S\"}";
    };
    std::string many = R"({"version":"0.2.0","platforms":{)";
    // None of these 100,000 linux keys matches this client, so the pick has to look past all of
    // them.
    for (int i = 0; i < 100'000; ++i) many += entry("linux-" + std::to_string(i), "l") + ",";
    // A key given twice keeps its place and takes its last value.
    many += entry("windows-x86_64-nsis", "first.exe") + "," + entry("windows-x86_64", "plain.exe") +
            "," + entry("windows-x86_64-nsis", "last.exe") + "}}";
    // The deep body is exactly kMaxManifestBytes of '[', so it passes the size bound and has to be
    // refused by the nesting limit instead.
    shared_https_server().set_routes(
        {{"/many.json", json(many)}, {"/deep.json", json(std::string(kMaxManifestBytes, '['))}});

    auto picked = check_for_update(checker_for({"/many.json"}));
    ASSERT_TRUE(picked) << picked.error().message;
    ASSERT_TRUE(picked.value());
    EXPECT_EQ(picked.value()->download_url.href(), "https://dl.example.test/last.exe");
    // The 100,000 filler keys plus the nsis and plain keys make 100,002; the nsis key given twice
    // is counted once.
    EXPECT_EQ(picked.value()->raw_json.at("platforms").size(), 100'002u);

    auto deep = check_for_update(checker_for({"/deep.json"}));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().kind, UpdateErrorKind::Manifest);
    EXPECT_EQ(deep.error().message, "error decoding the response body of " +
                                        shared_https_server().url("/deep.json") +
                                        ": the document nests deeper than 64 levels");
}

}  // namespace
}  // namespace ovra::updater
