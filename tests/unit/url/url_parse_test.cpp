// Table runner over cases.json: every row is parsed, compared with its expected
// serialisation, host and origin, and a successful parse must also read back unchanged; a
// failing row names the URL Standard's validation error at its failure.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace ovra::url {
namespace {

using nlohmann::json;

}  // namespace
}  // namespace ovra::url

// Rows print as their name, so that test listings stay readable.
namespace nlohmann {
inline void PrintTo(const json& row, std::ostream* os) {
    *os << row.value("name", "?");
}
}  // namespace nlohmann

namespace ovra::url {
namespace {

const json& cases() {
    static const json data = [] {
        std::ifstream in(std::string(OVRA_SOURCE_DIR) + "/tests/unit/url/cases.json");
        return json::parse(in);
    }();
    return data;
}

std::vector<json> rows(const char* table) {
    std::vector<json> out;
    for (const json& row : cases().at(table)) out.push_back(row);
    return out;
}

std::string row_name(const testing::TestParamInfo<json>& info) {
    return info.param.at("name").get<std::string>();
}

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

class UrlParse : public testing::TestWithParam<json> {};

TEST_P(UrlParse, MatchesTable) {
    const json& row = GetParam();
    const std::string input = row.contains("input_hex") ? from_hex(row.at("input_hex"))
                                                        : row.at("input").get<std::string>();
    std::optional<Url> base;
    if (row.contains("base")) {
        auto parsed_base = parse_url(row.at("base").get<std::string>());
        ASSERT_TRUE(parsed_base) << "base must parse";
        base = *parsed_base;
    }
    auto url = parse_url(input, base ? &*base : nullptr);

    if (row.contains("failure")) {
        ASSERT_FALSE(url) << "parsed as " << url->href();
        EXPECT_EQ(url_error_name(url.error().kind), row.at("failure").get<std::string>());
        EXPECT_EQ(url.error().message.rfind("invalid URL", 0), 0u);
        return;
    }
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->href(), row.at("href").get<std::string>());
    if (row.contains("host")) {
        const json& host = row.at("host");
        if (host.is_null()) {
            EXPECT_EQ(url_host(*url), std::nullopt);
        } else {
            EXPECT_EQ(url_host(*url), std::optional<std::string>(host.get<std::string>()));
        }
    }
    if (row.contains("origin")) {
        EXPECT_EQ(url->origin(), row.at("origin").get<std::string>());
    }

    // The serialisation is the canonical form: reading it back changes nothing.
    auto again = parse_url(url->href());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(url, UrlParse, testing::ValuesIn(rows("parse")), row_name);

State state_named(const std::string& name) {
    static const std::map<std::string, State> states = {
        {"SchemeStart", State::SchemeStart},
        {"Scheme", State::Scheme},
        {"Host", State::Host},
        {"Hostname", State::Hostname},
        {"Port", State::Port},
        {"PathStart", State::PathStart},
        {"OpaquePath", State::OpaquePath},
        {"Query", State::Query},
        {"Fragment", State::Fragment},
    };
    return states.at(name);
}

// Each row prepares the record the way the URL API setters do before they call the parser
// with a state override (for example, the pathname setter empties the path first).
class UrlStateOverride : public testing::TestWithParam<json> {};

TEST_P(UrlStateOverride, MatchesTable) {
    const json& row = GetParam();
    auto parsed = parse_url(row.at("url").get<std::string>());
    ASSERT_TRUE(parsed);
    Url url = *parsed;
    if (row.value("clear_path", false)) {
        if (url.has_opaque_path()) {
            url.path = std::string();
        } else {
            url.path = std::vector<std::string>{};
        }
    }
    if (row.contains("query")) url.query = row.at("query").get<std::string>();
    if (row.contains("fragment")) url.fragment = row.at("fragment").get<std::string>();

    auto result =
        basic_parse(row.at("input").get<std::string>(), nullptr, url, state_named(row.at("state")));
    if (row.contains("failure")) {
        ASSERT_FALSE(result) << "gave " << url.href();
        EXPECT_EQ(url_error_name(result.error().kind), row.at("failure").get<std::string>());
        return;
    }
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(url.href(), row.at("href").get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(url, UrlStateOverride, testing::ValuesIn(rows("override")), row_name);

// The error text is for people and logs; it must never echo the address it refused.
TEST(url_error, MessageDoesNotQuoteInput) {
    for (const char* input : {"https://secret-token@:1/", "http://secret-token:99999/",
                              "secret-token", "http://[secret-token]/"}) {
        auto url = parse_url(input);
        ASSERT_FALSE(url) << input;
        EXPECT_EQ(url.error().message.find("secret-token"), std::string::npos);
    }
}

}  // namespace
}  // namespace ovra::url
