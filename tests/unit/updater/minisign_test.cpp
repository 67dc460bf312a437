// Signatures made by the minisign tool itself, at test time, with throwaway keys.
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tests/support/skip.hpp"

namespace ovra::updater {
namespace {

using testing::base64_encode;
using testing::bytes_of;
using testing::read_file;

// Decodes with libsodium's original-alphabet variant, the inverse of base64_encode; sizing the
// buffer to the text is enough because decoded output is always shorter. Undecodable text records
// a test failure but the function still returns whatever length the decoder reported.
std::string base64_decode(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        ADD_FAILURE() << "not base64: " << text;
    }
    out.resize(length);
    return out;
}

// Splits on '\n' only, so a '\r' before it stays part of the line; a final newline produces no
// trailing empty entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ends every line, the last included, with '\n', so lines_of followed by join_lines gives back a
// file that ended in a newline.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The file's text with one line replaced.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
    auto lines = lines_of(file);
    // at() throws std::out_of_range for an index past the last line, so a case naming a line the
    // file lacks stops the test.
    lines.at(index) = line;
    return join_lines(lines);
}

// The file's text with the bytes of one base64 line rewritten.
template <class Edit>
std::string with_line_bytes(const std::string& file, std::size_t index, Edit edit) {
    // Decodes the line, lets the edit change the raw bytes and re-encodes them, so the result
    // stays valid base64 and only the bytes inside differ.
    std::string bytes = base64_decode(lines_of(file).at(index));
    edit(bytes);
    return with_line(file, index, base64_encode(bytes));
}

// Outputs of one run of the minisign tool, shared by every test in the suite: key A's public key
// file, two signatures of the release by A (prehashed and legacy), one by key B, and the release
// bytes they all sign.
struct Signed {
    std::string public_key_file;  // the texts of the files, as minisign wrote them
    std::string prehashed_signature_file;
    std::string legacy_signature_file;
    std::string other_key_signature_file;
    std::string release;
};

class MinisignTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite. Generates two passwordless key pairs (-W), signs the release
    // with key A in the default prehashed form and with -l in the legacy form, then with key B,
    // all inside a scratch directory removed when this function returns, which is why the files
    // are read into memory first.
    static void SetUpTestSuite() {
        testing::ScratchDir dir;
        const auto at = [&](const char* name) { return (dir.path() / name).string(); };
        auto made = std::make_unique<Signed>();
        made->release = "Ovra release payload\n";
        made->release.append(4096, '\x5A');
        // Overwrites every seventh byte with its own index truncated to a char, so the 4117-byte
        // payload (21 header bytes plus 4096) is not one repeated byte.
        for (std::size_t i = 0; i < made->release.size(); i += 7) made->release[i] = char(i);
        testing::write_file(at("release.exe"), made->release);

        const std::vector<std::vector<std::string>> commands = {
            {"minisign", "-G", "-W", "-p", at("a.pub"), "-s", at("a.key")},
            {"minisign", "-G", "-W", "-p", at("b.pub"), "-s", at("b.key")},
            {"minisign", "-S", "-s", at("a.key"), "-m", at("release.exe"), "-x", at("hashed.sig")},
            {"minisign", "-S", "-l", "-s", at("a.key"), "-m", at("release.exe"), "-x",
             at("legacy.sig")},
            {"minisign", "-S", "-s", at("b.key"), "-m", at("release.exe"), "-x", at("b.sig")},
        };
        for (const auto& command : commands) {
            // run_program gives -1 when minisign is not on PATH, or else its nonzero exit status;
            // returning here leaves signed_ null, the unique_ptr frees the partial result, and
            // SetUp then skips or fails each test.
            if (testing::run_program(command) != 0) return;  // tests skip below
        }
        made->public_key_file = read_file(at("a.pub"));
        made->prehashed_signature_file = read_file(at("hashed.sig"));
        made->legacy_signature_file = read_file(at("legacy.sig"));
        made->other_key_signature_file = read_file(at("b.sig"));
        // Ownership passes to the static pointer only after every file was read; TearDownTestSuite
        // deletes it.
        signed_ = made.release();
    }
    static void TearDownTestSuite() {
        delete signed_;
        signed_ = nullptr;
    }
    void SetUp() override {
        // Every test dereferences signed_, so this guard must run before each of them.
        if (signed_ == nullptr) OVRA_SKIP_OR_FAIL("the minisign tool did not run");
    }

    // The checker takes the signature and key as base64 of the whole file text, so both are
    // encoded here while the release goes in as raw bytes.
    static Result<void, UpdateError> verify(const std::string& release,
                                            const std::string& signature_file,
                                            const std::string& key_file) {
        return verify_release_signature(bytes_of(release), base64_encode(signature_file),
                                        base64_encode(key_file));
    }
    // Every refusal of the check, whatever its text, is of the signature kind.
    static std::string error_of(const Result<void, UpdateError>& result) {
        // A passing check maps to a fixed marker string so each test compares outcome and message
        // with one EXPECT_EQ.
        if (result) return "(verified)";
        EXPECT_EQ(result.error().kind, UpdateErrorKind::Signature) << result.error().message;
        return result.error().message;
    }

    static Signed* signed_;
};

Signed* MinisignTest::signed_ = nullptr;

TEST_F(MinisignTest, ToolSignaturesVerifyPrehashedAndLegacy) {
    const Signed& s = *signed_;
    ASSERT_EQ(base64_decode(lines_of(s.prehashed_signature_file).at(1)).substr(0, 2), "ED");
    ASSERT_EQ(base64_decode(lines_of(s.legacy_signature_file).at(1)).substr(0, 2), "Ed");
    for (const auto* file : {&s.prehashed_signature_file, &s.legacy_signature_file}) {
        EXPECT_EQ(error_of(verify(s.release, *file, s.public_key_file)), "(verified)") << *file;
    }
}

TEST_F(MinisignTest, OneAlteredByteOrAnEmptyReleaseFails) {
    const Signed& s = *signed_;
    std::string altered = s.release;
    // Flipping the lowest bit of byte 2058 of 4117 changes the content but not the length.
    altered[altered.size() / 2] ^= 0x01;
    for (const auto* file : {&s.prehashed_signature_file, &s.legacy_signature_file}) {
        EXPECT_EQ(error_of(verify(altered, *file, s.public_key_file)),
                  "The signature verification failed");
        // An empty release is checked as well, so no signature verifies against nothing.
        EXPECT_EQ(error_of(verify("", *file, s.public_key_file)),
                  "The signature verification failed");
    }
}

// The check that runs around a download: fed the release as it arrives.
TEST_F(MinisignTest, ACheckFedPieceByPieceAgreesWithTheWholeBuffer) {
    const Signed& s = *signed_;
    const auto release = bytes_of(s.release);
    std::vector<std::uint8_t> altered = release;
    altered[altered.size() / 3] ^= 0x01;
    const auto fed = [&](const std::string& signature_file, const std::vector<std::uint8_t>& bytes,
                         const std::string& key_file) {
        ReleaseSignatureCheck check(base64_encode(signature_file), base64_encode(key_file));
        const std::span<const std::uint8_t> all(bytes);
        // Pieces of uneven size, the way the network hands them over.
        for (std::size_t at = 0, size = 1; at < all.size(); at += size, size = size * 3 + 1)
            check.update(all.subspan(at, std::min(size, all.size() - at)));
        // finish also receives the whole buffer, which the legacy form verifies directly.
        return error_of(check.finish(bytes));
    };
    for (const auto* file : {&s.prehashed_signature_file, &s.legacy_signature_file}) {
        EXPECT_EQ(fed(*file, release, s.public_key_file), "(verified)");
        EXPECT_EQ(fed(*file, altered, s.public_key_file), "The signature verification failed");
        // Key B's signature is refused by its key identifier, with a message of its own, not as a
        // failed verification.
        EXPECT_EQ(fed(s.other_key_signature_file, release, s.public_key_file),
                  "The signature was created with a different key than the one provided");
    }
    // A prehashed signature goes by the digest of what was fed, a legacy one
    // by the whole buffer at the end.
    ReleaseSignatureCheck prehashed(base64_encode(s.prehashed_signature_file),
                                    base64_encode(s.public_key_file));
    // Feeding the altered bytes and then finishing with the true ones still fails, so the
    // prehashed check goes by what update received.
    prehashed.update(altered);
    EXPECT_EQ(error_of(prehashed.finish(release)), "The signature verification failed");
    ReleaseSignatureCheck legacy(base64_encode(s.legacy_signature_file),
                                 base64_encode(s.public_key_file));
    // No update call at all, yet the legacy check verifies from the buffer given to finish.
    EXPECT_EQ(error_of(legacy.finish(release)), "(verified)");
    // A key that does not decode is reported at the end, after the bytes.
    ReleaseSignatureCheck bad_key(base64_encode(s.prehashed_signature_file), "!!");
    bad_key.update(release);
    // rfind(..., 0) == 0 tests that the message starts with the decoder's text; 33 is the code of
    // '!', the key's first character, and the update above still ran, so the key error is held
    // until finish.
    EXPECT_EQ(error_of(bad_key.finish(release)).rfind("Invalid symbol 33, offset 0.", 0), 0u);
}

TEST_F(MinisignTest, SignatureOfAnotherKeyIsNamedAsSuch) {
    const Signed& s = *signed_;
    EXPECT_EQ(error_of(verify(s.release, s.other_key_signature_file, s.public_key_file)),
              "The signature was created with a different key than the one provided");
}

TEST_F(MinisignTest, PlainSignatureTextInsteadOfBase64IsADecoderFailure) {
    const Signed& s = *signed_;
    // The raw file text is passed where base64 is expected; offset 9 is the space after
    // "untrusted", character 32.
    const auto result = verify_release_signature(bytes_of(s.release), s.prehashed_signature_file,
                                                 base64_encode(s.public_key_file));
    EXPECT_EQ(error_of(result), "Invalid symbol 32, offset 9.");
}

TEST_F(MinisignTest, DamagedGlobalSignatureOrTrustedCommentIsRefused) {
    const Signed& s = *signed_;
    for (const auto* file : {&s.prehashed_signature_file, &s.legacy_signature_file}) {
        const std::string damaged_global =
            with_line_bytes(*file, 3, [](std::string& bytes) { bytes[10] ^= 0x40; });
        EXPECT_EQ(error_of(verify(s.release, damaged_global, s.public_key_file)),
                  "The signature verification failed");
        const std::string other_comment = with_line(*file, 2, lines_of(*file)[2] + " (edited)");
        EXPECT_EQ(error_of(verify(s.release, other_comment, s.public_key_file)),
                  "The signature verification failed");
    }
}

TEST_F(MinisignTest, MalformedSignatureFilesGiveTheirTexts) {
    const Signed& s = *signed_;
    const std::string& sig = s.prehashed_signature_file;
    const auto lines = lines_of(sig);
    struct Case {
        const char* reason;
        std::string signature_file;
        const char* message;
    };
    // Each structural fault gives the same generic message; only an unknown algorithm identifier
    // has its own, and CR LF line ends are accepted and verify.
    const Case cases[] = {
        {"global signature line missing", join_lines({lines[0], lines[1], lines[2]}),
         "Invalid encoding in minisign data"},
        {"untrusted comment prefix missing", with_line(sig, 0, "comment: x"),
         "Invalid encoding in minisign data"},
        {"trusted comment prefix missing", with_line(sig, 2, "timestamp:1"),
         "Invalid encoding in minisign data"},
        {"signature line one byte short",
         with_line_bytes(sig, 1, [](std::string& bytes) { bytes.pop_back(); }),
         "Invalid encoding in minisign data"},
        {"signature line not canonical base64", with_line(sig, 1, lines[1] + "="),
         "Invalid encoding in minisign data"},
        {"blank line inside", join_lines({lines[0], "", lines[1], lines[2], lines[3]}),
         "Invalid encoding in minisign data"},
        {"unknown signature algorithm",
         with_line_bytes(sig, 1, [](std::string& bytes) { bytes[0] = 'X'; }),
         "This signature algorithm is not supported by this implementation"},
        {"line ends CR LF",
         join_lines({lines[0] + "\r", lines[1] + "\r", lines[2] + "\r", lines[3] + "\r"}),
         "(verified)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(verify(s.release, c.signature_file, s.public_key_file)), c.message)
            << c.reason;
    }
}

TEST_F(MinisignTest, MalformedKeysGiveTheirTextsAndComeFirst) {
    const Signed& s = *signed_;
    const std::string& key = s.public_key_file;
    struct Case {
        const char* reason;
        std::string key_file;
        const char* message;
    };
    // The key line decodes to a two-byte algorithm, an eight-byte key identifier and the 32-byte
    // key: byte 2 lies in the identifier, byte 20 in the key, and setting byte 1 to 'D' turns "Ed"
    // into the prehashed marker, which a key may not carry.
    const Case cases[] = {
        {"key line missing", lines_of(key)[0] + "\n", "Invalid encoding in minisign data"},
        {"third line", key + "extra\n", "Invalid encoding in minisign data"},
        {"key one byte long",
         with_line_bytes(key, 1, [](std::string& bytes) { bytes.push_back('\0'); }),
         "Invalid encoding in minisign data"},
        {"prehashed marker as key algorithm",
         with_line_bytes(key, 1, [](std::string& bytes) { bytes[1] = 'D'; }),
         "Unexpected signature algorithm"},
        {"other key identifier",
         with_line_bytes(key, 1, [](std::string& bytes) { bytes[2] ^= 0x01; }),
         "The signature was created with a different key than the one provided"},
        {"other key bytes", with_line_bytes(key, 1, [](std::string& bytes) { bytes[20] ^= 0x01; }),
         "The signature verification failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(verify(s.release, s.prehashed_signature_file, c.key_file)), c.message)
            << c.reason;
    }

    // A bad key is reported even when the signature is bad too.
    const auto both_bad = verify_release_signature(bytes_of(s.release), "not base64!", "@@@@");
    // 64 is '@', the key's first character: with both inputs undecodable, the key's error is the
    // one reported.
    EXPECT_EQ(error_of(both_bad), "Invalid symbol 64, offset 0.");
}

TEST_F(MinisignTest, TextThatIsNotUtf8NamesTheBase64Text) {
    const Signed& s = *signed_;
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the decoded text
    // is not UTF-8.
    const std::string not_utf8 = base64_encode("untrusted comment: \xC3\x28\n");
    const auto result =
        verify_release_signature(bytes_of(s.release), not_utf8, base64_encode(s.public_key_file));
    // The message quotes the base64 text as given, not the bytes it decodes to.
    EXPECT_EQ(error_of(result), "The signature " + not_utf8 +
                                    " could not be decoded, please check if it is a valid base64 "
                                    "string. The signature must be the contents of the "
                                    "release's `.sig` file as a string.");
    const auto bad_key = verify_release_signature(
        bytes_of(s.release), base64_encode(s.prehashed_signature_file), not_utf8);
    // A key that is not UTF-8 gets the same message prefix.
    EXPECT_EQ(error_of(bad_key).rfind("The signature " + not_utf8 + " could not be decoded", 0),
              0u);
}

}  // namespace
}  // namespace ovra::updater
