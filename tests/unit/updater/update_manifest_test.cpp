/*
 * Tests the update-manifest pipeline in its two stages: decode_manifest_json turns text into a
 * JSON document, and read_update_manifest turns that document into an UpdateManifest or a
 * Manifest-kind UpdateError. The read helper chains both so reader tests can start from text.
 * Decoder tests compare the decoded document with nlohmann's ordered_json parser and probe the
 * nesting bound and non-JSON input. Failure rows give exact messages, or a prefix marked by a
 * trailing '*'.
 */
#include <gtest/gtest.h>

#include "updater/update_manifest.hpp"

namespace ovra::updater {
namespace {

// Every test document is meant to be valid JSON, so a decoding failure is flagged here; the
// fallback error lets the caller's assertions run instead of reading a failed result.
Result<UpdateManifest, UpdateError> read(const std::string& text) {
    auto decoded = decode_manifest_json(text);
    EXPECT_TRUE(decoded) << text;
    if (!decoded) return fail(UpdateError{UpdateErrorKind::Manifest, "not JSON"});
    return read_update_manifest(decoded.value());
}

// Signature text for the failure rows, none of whose outcomes turns on its content.
constexpr const char* kSig = "c2lnbmF0dXJl";

TEST(ManifestReader, ReadsTheFieldsOfAFlatManifest) {
    // The leading 'v' is dropped ("v0.2.0" reads as 0.2.0), and the unknown "extra" field is
    // ignored rather than refused.
    auto m = read(R"({"version":"v0.2.0","notes":"Fixes","pub_date":"2024-05-01T12:30:00Z",
                      "url":"https://dl.example.test/Ovra_0.2.0_x64-setup.exe","signature":"c2ln",
                      "extra":[1,2,3]})");
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->version.to_string(), "0.2.0");
    EXPECT_EQ(m->notes, "Fixes");
    EXPECT_EQ(m->pub_date, "2024-05-01T12:30:00Z");
    EXPECT_FALSE(m->platforms);
    ASSERT_TRUE(m->url);
    EXPECT_EQ(m->url->href(), "https://dl.example.test/Ovra_0.2.0_x64-setup.exe");
    EXPECT_EQ(m->signature, "c2ln");
}

TEST(ManifestReader, ReadsPlatformsAndTheVersionUnderEitherKey) {
    // "name" serves as the version key and every leading lowercase 'v' is stripped, so
    // "vvv1.4.0-beta.1+7" keeps its prerelease and build parts; JSON null for notes and pub_date
    // reads as an empty optional.
    auto m = read(R"({"name":"vvv1.4.0-beta.1+7","notes":null,"pub_date":null,"platforms":{
        "windows-x86_64":{"url":"https://dl.example.test/a.exe","signature":"A","size":5},
        "linux-x86_64":{"url":"https://dl.example.test/b.AppImage","signature":"B"}}})");
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->version.to_string(), "1.4.0-beta.1+7");
    EXPECT_FALSE(m->notes);
    EXPECT_FALSE(m->pub_date);
    ASSERT_TRUE(m->platforms);
    ASSERT_EQ(m->platforms->size(), 2u);
    EXPECT_EQ(m->platforms->at("windows-x86_64").url.href(), "https://dl.example.test/a.exe");
    EXPECT_EQ(m->platforms->at("windows-x86_64").signature, "A");
    // Without the top-level pair, a manifest with platforms is complete.
    EXPECT_FALSE(m->url);
    EXPECT_FALSE(m->signature);
}

TEST(ManifestReader, AcceptsRfc3339DateTimes) {
    // Covers lowercase 't' and 'z', a space instead of 'T', fractional seconds, numeric offsets, a
    // leap day and a leap second (second 60).
    for (const char* date : {"2020-06-22T19:25:57Z", "2020-06-22t19:25:57z", "2020-06-22 19:25:57Z",
                             "2020-06-22T19:25:57.123456+02:00", "2020-06-22T19:25:57-05:30",
                             "2024-02-29T00:00:00Z", "2016-12-31T23:59:60Z"}) {
        SCOPED_TRACE(date);
        EXPECT_TRUE(check_rfc3339_date_time(date));
    }
}

struct FailureRow {
    const char* why;
    std::string json;
    std::string expected;  // whole text; a trailing '*' means "starts with"
};

TEST(ManifestReader, RefusesEachMalformedDocumentWithItsText) {
    const std::string url = R"("url":"https://dl.example.test/x.exe")";
    const std::string sig = std::string(R"("signature":")") + kSig + "\"";
    // Among the rows, 2023 has no 29 February, a version given under both "version" and "name"
    // counts as a duplicate `version`, and when url and signature are both missing only the url is
    // named.
    const FailureRow rows[] = {
        {"no url without platforms", R"({"version":"1.0.0",)" + sig + "}",
         "the `url` field was not set on the updater response"},
        {"no signature without platforms", R"({"version":"1.0.0",)" + url + "}",
         "the `signature` field was not set on the updater response"},
        {"neither: the url is named first", R"({"version":"1.0.0"})",
         "the `url` field was not set on the updater response"},
        {"a word for a date",
         R"({"version":"1.0.0","pub_date":"yesterday",)" + url + "," + sig + "}",
         "invalid value for `pub_date`: *"},
        {"a date without time zone",
         R"({"version":"1.0.0","pub_date":"2020-06-22T19:25:57",)" + url + "," + sig + "}",
         "invalid value for `pub_date`: *"},
        {"a day that does not exist",
         R"({"version":"1.0.0","pub_date":"2023-02-29T00:00:00Z",)" + url + "," + sig + "}",
         "invalid value for `pub_date`: *"},
        {"upper-case V is not stripped", R"({"version":"V1.0.0",)" + url + "," + sig + "}",
         "invalid semantic version *"},
        {"not a version", R"({"version":"latest",)" + url + "," + sig + "}",
         "invalid semantic version *"},
        {"version and name both", R"({"version":"1.0.0","name":"1.0.0",)" + url + "," + sig + "}",
         "duplicate field `version`"},
        {"a key given twice", R"({"version":"1.0.0","version":"2.0.0",)" + url + "," + sig + "}",
         "duplicate field `version`"},
        {"a platform field given twice",
         R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://a.test/x","signature":"a","signature":"b"}}})",
         "duplicate field `platforms.windows-x86_64.signature`"},
        {"no version", "{" + url + "," + sig + "}", "missing field `version`"},
        {"version of the wrong type", R"({"version":1,)" + url + "," + sig + "}",
         "invalid type for field `version`: expected a string, found a number"},
        {"notes of the wrong type", R"({"version":"1.0.0","notes":["a"],)" + url + "," + sig + "}",
         "invalid type for field `notes`: expected a string or null, found an array"},
        {"platforms of the wrong type", R"({"version":"1.0.0","platforms":[]})",
         "invalid type for field `platforms`: expected an object, found an array"},
        {"a platform entry that is no object",
         R"({"version":"1.0.0","platforms":{"windows-x86_64":"x"}})",
         "invalid type for field `platforms.windows-x86_64`: expected an object, found a string"},
        {"a platform entry without url",
         R"({"version":"1.0.0","platforms":{"windows-x86_64":{"signature":"a"}}})",
         "missing field `url` in `platforms.windows-x86_64`"},
        {"a platform entry without signature",
         R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://a.test/x"}}})",
         "missing field `signature` in `platforms.windows-x86_64`"},
        {"a relative platform address",
         R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"/x.exe","signature":"a"}}})",
         "invalid value for field `platforms.windows-x86_64.url`: *"},
        {"a relative top-level address beside platforms",
         R"({"version":"1.0.0","url":"x.exe","platforms":{"windows-x86_64":{"url":"https://a.test/x","signature":"a"}}})",
         "invalid value for field `url`: *"},
        {"a signature of the wrong type", R"({"version":"1.0.0",)" + url + R"(,"signature":null})",
         "invalid type for field `signature`: expected a string, found null"},
        {"not an object", R"(["1.0.0"])",
         "invalid type: expected an update manifest object, found an array"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto m = read(row.json);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().kind, UpdateErrorKind::Manifest);
        const std::string& text = m.error().message;
        // After the prefix, the length check makes an empty detail count as a failure.
        if (!row.expected.empty() && row.expected.back() == '*') {
            const std::string prefix = row.expected.substr(0, row.expected.size() - 1);
            EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
            EXPECT_GT(text.size(), prefix.size()) << "the component's own message follows";
        } else {
            EXPECT_EQ(text, row.expected);
        }
    }
}

// The decoder builds the document itself; it must come out as the JSON
// library's own parser builds it, repeated keys included (first place, last value).
TEST(ManifestDecoder, BuildsTheDocumentTheLibraryBuilds) {
    // The second text holds the unsigned 64-bit maximum, a near-overflow double and a surrogate
    // pair; the last two objects repeat a key, at top level and inside platforms.
    for (const char* text : {
             R"({"version":"1.0.0","platforms":{"b":{"url":"u","signature":"s"},"a":{}}})",
             R"([1,-2,18446744073709551615,1.5e300,"\u00e9\ud83d\ude00",true,false,null,[],{}])",
             R"({"z":1,"a":[{"k":[[{"x":null}]]},2],"z":{"replaced":true},"m":"n"})",
             R"({"platforms":{"w":{"url":"first"},"v":1,"w":{"url":"last"}}})",
             R"("just a string")",
         }) {
        SCOPED_TRACE(text);
        auto decoded = decode_manifest_json(text);
        ASSERT_TRUE(decoded) << decoded.error();
        const auto expected = nlohmann::ordered_json::parse(text);
        EXPECT_EQ(decoded->value, expected);
        // With the repeated "z", the key keeps its first position but holds {"replaced":true},
        // which the serialized text shows.
        EXPECT_EQ(decoded->value.dump(), expected.dump());  // the order of keys too
    }
}

TEST(ManifestDecoder, RefusesNestingPastItsBound) {
    // Wraps inner in depth copies of open and close; nested(2, "[", "", "]") gives "[[]]".
    const auto nested = [](std::size_t depth, const std::string& open, const char* inner,
                           const std::string& close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += inner;
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    // The rows show that exactly kMaxManifestNesting levels decode and one more is refused, for
    // arrays and objects alike; the outer object adds one level to the unknown key, and 16 MiB of
    // unclosed '[' is refused for depth rather than as truncated input.
    const std::string refused = "the document nests deeper than 64 levels";
    const struct {
        const char* why;
        std::string text;
        std::string error;  // empty: decoded
    } rows[] = {
        {"arrays at the bound", nested(kMaxManifestNesting, "[", "", "]"), ""},
        {"arrays past it", nested(kMaxManifestNesting + 1, "[", "", "]"), refused},
        {"objects at the bound", nested(kMaxManifestNesting, R"({"a":)", "1", "}"), ""},
        {"objects past it", nested(kMaxManifestNesting + 1, R"({"a":)", "1", "}"), refused},
        {"a manifest whose unknown key nests past it",
         R"({"version":"1.0.0","extra":)" + nested(kMaxManifestNesting, "[", "", "]") + "}",
         refused},
        {"unclosed brackets, as many as the body bound allows",
         std::string(std::size_t{16} << 20, '['), refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto decoded = decode_manifest_json(row.text);
        // An empty expected error means the row must decode.
        if (row.error.empty()) {
            EXPECT_TRUE(decoded) << decoded.error();
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), row.error);
        }
    }
}

TEST(ManifestDecoder, ReportsTextThatIsNotJson) {
    // HTML, empty text, a truncated object and text after a complete value are all refused; only
    // that a message exists is checked, not its wording.
    for (const char* text :
         {"<html><body>Not here</body></html>", "", "{\"version\":", "{} trailing"}) {
        SCOPED_TRACE(text);
        auto decoded = decode_manifest_json(text);
        ASSERT_FALSE(decoded);
        EXPECT_FALSE(decoded.error().empty());
    }
}

}  // namespace
}  // namespace ovra::updater
