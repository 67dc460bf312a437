// Reads one JSON object a line on standard input and answers each with one JSON line, so that
// a script can hold our URL parser and URL Pattern engine beside another implementation.
//
//   conformance_driver url      {"input": "...", "base": "..."?}
//     -> {"href": "...", "host": "...", "origin": "..."} or {"failure": true}, with
//        "unicode_data_lag": true when the input holds a code point whose UTS #46 data our
//        ICU does not have yet
//   conformance_driver pattern  {"pattern": "...", "pattern_base": "..."?, "origin": bool?,
//                                "input": "...", "base": "..."?}
//     -> {"error": true} when the pattern does not compile, else
//        {"test": bool, "exec": null | {"<component>": {"input": "...", "groups": {...}}}}
//        (a group that did not take part is null)
//
// "origin": true compiles the pattern the way an access grant does, with parse_origin_pattern.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"
#include "url_pattern/url_pattern.hpp"

namespace {

using nlohmann::json;

// Code points that the Unicode data of our ICU does not yet know as current UTS #46 does: the
// ones it has unassigned (but for noncharacters), U+1806 (valid since UTS #46 16.0) and four
// vowel signs whose Bidi class changed in Unicode 16.0. Measured over every code point against
// the reference's tables.
bool lags_unicode_data(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t decoded = 0;
        if (!ovra::utf8_decode_one(text, i, decoded) || decoded < 0x80) continue;
        const auto c = static_cast<UChar32>(decoded);
        if (c == 0x1806 || c == 0x1B3A || c == 0x1B3C || c == 0x1B42 || c == 0x1171E) return true;
        // Noncharacters are unassigned in every version and fail everywhere.
        if (u_charType(c) == U_UNASSIGNED &&
            !u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT)) {
            return true;
        }
    }
    return false;
}

json answer_url(const json& row) {
    std::optional<ovra::url::Url> base;
    if (row.contains("base") && !row.at("base").is_null()) {
        auto parsed = ovra::url::parse_url(row.at("base").get<std::string>());
        if (!parsed) return json{{"failure", true}};
        base = std::move(*parsed);
    }
    const auto url =
        ovra::url::parse_url(row.at("input").get<std::string>(), base ? &*base : nullptr);
    const std::string input = row.at("input").get<std::string>();
    json out = url ? json{{"href", url->href()},
                          {"host", ovra::url::url_host(*url).value_or("")},
                          {"origin", url->origin()}}
                   : json{{"failure", true}};
    if (lags_unicode_data(input) || lags_unicode_data(ovra::url::percent_decode(input))) {
        out["unicode_data_lag"] = true;
    }
    return out;
}

json component(const ovra::url_pattern::ComponentResult& result) {
    json groups = json::object();
    for (const auto& [name, value] : result.groups) {
        groups[name] = value ? json(*value) : json(nullptr);
    }
    return json{{"input", result.input}, {"groups", groups}};
}

json answer_pattern(const json& row) {
    using ovra::url_pattern::UrlPattern;
    const auto text = row.at("pattern").get<std::string>();
    std::shared_ptr<const UrlPattern> pattern;
    if (row.value("origin", false)) {
        auto compiled = ovra::url_pattern::parse_origin_pattern(text);
        if (!compiled) return json{{"error", true}};
        pattern = std::move(*compiled);
    } else {
        std::optional<std::string> pattern_base;
        if (row.contains("pattern_base")) pattern_base = row.at("pattern_base").get<std::string>();
        auto compiled = pattern_base ? UrlPattern::create(text, std::string_view(*pattern_base))
                                     : UrlPattern::create(text);
        if (!compiled) return json{{"error", true}};
        pattern = std::make_shared<const UrlPattern>(std::move(*compiled));
    }
    const auto input = row.at("input").get<std::string>();
    std::optional<std::string> base;
    if (row.contains("base") && !row.at("base").is_null()) base = row.at("base").get<std::string>();
    const std::optional<std::string_view> base_view =
        base ? std::optional<std::string_view>(*base) : std::nullopt;

    json out{{"test", pattern->test(input, base_view)}};
    const auto result = pattern->exec(input, base_view);
    if (!result) {
        out["exec"] = nullptr;
    } else {
        out["exec"] = json{
            {"protocol", component(result->protocol)}, {"username", component(result->username)},
            {"password", component(result->password)}, {"hostname", component(result->hostname)},
            {"port", component(result->port)},         {"pathname", component(result->pathname)},
            {"search", component(result->search)},     {"hash", component(result->hash)}};
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "url" && mode != "pattern") {
        std::cerr << "usage: conformance_driver url|pattern < rows.jsonl\n";
        return 2;
    }
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        json out;
        try {
            const json row = json::parse(line);
            out = mode == "url" ? answer_url(row) : answer_pattern(row);
        } catch (const json::exception& e) {
            // One unreadable row must not shift every later answer by a line.
            out = json{{"driver_error", e.what()}};
        }
        // Replace keeps an answer with bytes that are not UTF-8 printable rather than throwing.
        std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }
    return 0;
}
