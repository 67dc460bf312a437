/*
 * Checks the pure naming rules for downloads. sanitize_file_name reduces a name a page suggests to
 * one safe last path part, and falls back to the default it is given when nothing usable is left.
 * It also shortens long names to kMaxFileNameBytes while keeping the extension. numbered_file_name
 * puts a counter before the last extension, and partial_download_name returns hidden names that
 * differ on each call. The tables pair each input with the exact output expected.
 */
#include "shell/download_name.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.hpp"

namespace ovra::shell {
namespace {

// One row: the name a page suggests, and the exact name the sanitizer must return for it.
struct NameCase {
    const char* suggested;
    const char* saved;
};

TEST(DownloadName, KeepsOnlyASafeLastPathPart) {
    const NameCase cases[] = {
        {"report.pdf", "report.pdf"},
        {"relat\xC3\xB3rio m\xC3\xAAs.csv", "relat\xC3\xB3rio m\xC3\xAAs.csv"},
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"C:\\Users\\ana\\evil.exe", "evil.exe"},
        {"dir/", "arquivo"},
        {"a\x01"
         "b\tc\x7f"
         "d\nname.txt",
         "abcdname.txt"},
        {"\xC2\x85x.txt", "x.txt"},                      // a C1 control
        {"photo\xE2\x80\xAEgpj.exe", "photogpj.exe"},    // right-to-left override
        {"zero\xE2\x80\x8Bwidth.txt", "zerowidth.txt"},  // zero-width space
        {".bashrc", "bashrc"},
        {"...hidden", "hidden"},
        {"  spaced.txt", "spaced.txt"},
        {"trailing. . ", "trailing"},
        {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"com1.tar.gz", "_com1.tar.gz"},
        {"COM10", "COM10"},
        {"console.txt", "console.txt"},
        {"", "arquivo"},
        {"...", "arquivo"},
        {"\xFF\xFE", "arquivo"},  // nothing but ill-formed bytes
        {"ok\xFF.txt", "ok.txt"},
    };
    for (const auto& c : cases) {
        // The suggested text goes into the failure message so that the failing row can be
        // identified.
        EXPECT_EQ(sanitize_file_name(c.suggested, "arquivo"), c.saved) << c.suggested;
    }
}

TEST(DownloadName, ShortensLongNamesAndKeepsTheExtension) {
    // 300 letters plus ".pdf" are too long. The stem is cut to kMaxFileNameBytes minus the 4 bytes
    // of ".pdf", so the extension survives whole.
    EXPECT_EQ(sanitize_file_name(std::string(300, 'a') + ".pdf", "x"),
              std::string(kMaxFileNameBytes - 4, 'a') + ".pdf");

    // Two-byte letters: the cut falls between code points, never inside one.
    std::string accented;
    // 150 letters of two bytes each make 300 bytes. The cut must fall on an even offset, or the
    // result would not be valid UTF-8.
    for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
    const std::string cut = sanitize_file_name(accented + ".txt", "x");
    EXPECT_LE(cut.size(), kMaxFileNameBytes);
    EXPECT_TRUE(is_valid_utf8(cut));
    EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");

    // An "extension" longer than any real one is cut like the rest.
    EXPECT_EQ(sanitize_file_name("a." + std::string(300, 'b'), "x"),
              "a." + std::string(kMaxFileNameBytes - 2, 'b'));
    // A cut that ends on a dot or space loses it.
    EXPECT_EQ(sanitize_file_name(std::string(195, 'a') + ". . . . .pdf", "x"),
              std::string(195, 'a') + ".pdf");
}

// Number 0 leaves the name as it is. Only the text after the last dot counts as the extension,
// which is why "archive.tar.gz" gets its number before ".gz".
TEST(DownloadName, NumbersGoBeforeTheExtension) {
    const struct {
        const char* name;
        unsigned n;
        const char* numbered;
    } cases[] = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"report.pdf", 12, "report (12).pdf"},
        {"notes", 2, "notes (2)"},
        {"archive.tar.gz", 1, "archive.tar (1).gz"},
        {"relat\xC3\xB3rio.csv", 3, "relat\xC3\xB3rio (3).csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbered_file_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
    }
}

TEST(DownloadName, PartialNamesAreHiddenAndFresh) {
    const std::string a = partial_download_name();
    const std::string b = partial_download_name();
    // rfind starting at position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(a.rfind(".download-", 0), 0u);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace ovra::shell
