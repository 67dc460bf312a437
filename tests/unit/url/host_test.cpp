// Table runner over host_cases.json: each row is a special URL's host, given to the host parser;
// it must serialise to "ascii" or fail with the validation error that "failure" names. The rows
// cover the URL Standard's use of UTS #46: the ASCII path that no "xn--" label fails, each status
// of the mapping table, joiners, the Bidi rule, the hyphen and length checks that the Standard
// switches off, and Punycode labels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/host.hpp"

namespace nlohmann {
inline void PrintTo(const json& row, std::ostream* os) {
    *os << row.value("name", "?");
}
}  // namespace nlohmann

namespace ovra::url {
namespace {

using nlohmann::json;

std::vector<json> host_rows() {
    std::ifstream in(std::string(OVRA_SOURCE_DIR) + "/tests/unit/url/host_cases.json");
    const json data = json::parse(in);
    return std::vector<json>(data.at("host").begin(), data.at("host").end());
}

class HostParse : public testing::TestWithParam<json> {};

TEST_P(HostParse, MatchesTable) {
    const json& row = GetParam();
    const auto host = host_parse(row.at("input").get<std::string>());
    if (row.contains("failure")) {
        ASSERT_FALSE(host) << host->serialize();
        EXPECT_EQ(url_error_name(host.error().kind), row.at("failure").get<std::string>());
        return;
    }
    ASSERT_TRUE(host);
    const std::string ascii = row.at("ascii").get<std::string>();
    EXPECT_EQ(host->serialize(), ascii);
    // A result is its own fixed point: parsing it again gives it back.
    const auto again = host_parse(ascii);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->serialize(), ascii);
}

INSTANTIATE_TEST_SUITE_P(url, HostParse, testing::ValuesIn(host_rows()),
                         [](const testing::TestParamInfo<json>& info) {
                             return info.param.at("name").get<std::string>();
                         });

}  // namespace
}  // namespace ovra::url
