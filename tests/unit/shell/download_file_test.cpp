/*
 * Checks the download placement helpers against a fresh temporary folder for each test.
 * create_partial_download makes an empty, hidden, uniquely named file inside the destination
 * folder. The test fills that file as the web view would, and place_download then moves it to a
 * free name and returns the name it chose. The fixture's write, read and names helpers look at the
 * folder directly, so each test can check the placed file and every other entry it must leave
 * alone. TearDown removes the whole folder, so nothing a test leaves behind reaches the next one.
 */
#include "shell/download_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace ovra::shell {
namespace {

namespace fs = std::filesystem;

class DownloadFile : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovra-download-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the buffer it is given and returns null on failure.
        // Passing pattern.data() lets the chosen name stay in pattern, which then becomes folder_.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::set<std::string> names() {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            out.insert(entry.path().filename().string());
        }
        return out;
    }
    // A partial download holding `text`, as the web view leaves it.
    std::string partial(const std::string& text) {
        auto made = create_partial_download(folder_.string());
        // A failure here is reported but does not stop the test, since the helper has to return a
        // value.
        EXPECT_TRUE(made.has_value());
        std::ofstream(made.value(), std::ios::binary) << text;
        return made.value();
    }

    fs::path folder_;
};

TEST_F(DownloadFile, PartialFilesAreHiddenEmptyAndNeverShared) {
    // A file already using the partial prefix must not be reused or rewritten by either of the new
    // partials.
    write(".download-taken", "someone's");
    auto a = create_partial_download(folder_.string());
    auto b = create_partial_download(folder_.string());
    ASSERT_TRUE(a.has_value() && b.has_value());
    // Two calls in a row must give two different files, so two downloads never share one.
    EXPECT_NE(a.value(), b.value());
    EXPECT_EQ(fs::path(a.value()).parent_path(), folder_);
    // A leading dot is what makes the partial hidden.
    EXPECT_EQ(fs::path(a.value()).filename().string()[0], '.');
    EXPECT_EQ(fs::file_size(a.value()), 0u);
    EXPECT_EQ(read(".download-taken"), "someone's");
}

TEST_F(DownloadFile, TheCompleteFileTakesItsName) {
    const std::string from = partial("bytes");
    auto placed = place_download(folder_.string(), from, "report.pdf");
    ASSERT_TRUE(placed.has_value()) << placed.error();
    EXPECT_EQ(placed.value(), "report.pdf");
    EXPECT_EQ(names(), (std::set<std::string>{"report.pdf"}));
    EXPECT_EQ(read("report.pdf"), "bytes");
}

TEST_F(DownloadFile, TakenNamesAreNeverReplaced) {
    write("notes.txt", "a");
    write("notes (1).txt", "b");
    // A directory also takes a name, so numbering has to skip past it as well as past the two
    // files, which gives (3).
    fs::create_directory(folder_ / "notes (2).txt");
    const std::string from = partial("new");
    auto placed = place_download(folder_.string(), from, "notes.txt");
    ASSERT_TRUE(placed.has_value()) << placed.error();
    EXPECT_EQ(placed.value(), "notes (3).txt");
    EXPECT_EQ(read("notes.txt"), "a");
    EXPECT_EQ(read("notes (1).txt"), "b");
    EXPECT_TRUE(fs::is_directory(folder_ / "notes (2).txt"));
    EXPECT_EQ(read("notes (3).txt"), "new");
    // The partial is moved, not copied: once placement succeeds, its old path no longer exists.
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(DownloadFile, AFailedPlacementLeavesThePartialToTheCaller) {
    const std::string from = partial("kept");
    // The target folder does not exist, so placement fails. The partial stays where it was, and it
    // is up to the caller to retry or remove it.
    auto placed = place_download((folder_ / "missing").string(), from, "x.txt");
    EXPECT_FALSE(placed.has_value());
    EXPECT_TRUE(fs::exists(from));
}

}  // namespace
}  // namespace ovra::shell
