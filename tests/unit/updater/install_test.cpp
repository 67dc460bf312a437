// The whole install step against a real HTTPS server, with a release signed by
// the minisign tool at test time.
#include "updater/install.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "test_support.hpp"
#include "tests/support/skip.hpp"
#include "url/url.hpp"

namespace ovra::updater {
namespace {

namespace fs = std::filesystem;
using testing::base64_encode;
using testing::names_in;
using testing::read_file;

// Records its arguments next to the directory it was unpacked into.
constexpr const char* kRecorderScript =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/../argv.txt\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

// Archive name and its entries (a trailing "/" makes a folder).
const std::map<std::string, std::vector<std::string>> kUninstallable = {
    {"folder-named-exe.zip", {"Ovra_1.4.0_x64-setup.exe/", "Ovra_1.4.0_x64-setup.exe/a.txt"}},
    {"device-name.zip", {"Ovra_1.4.0_x64-setup.exe", "docs/", "docs/con.txt"}},
    {"leaves-directory.zip", {"Ovra_1.4.0_x64-setup.exe", "../evil.exe"}},
};

// A release that must be refused never reaches the installer start, which would end this
// process with exit code 0, so that the test would pass unseen. The clean-up hook runs just
// before the start: reached, it ends the process with a failure instead.
void forbid_installer_start(AvailableUpdate& update, std::string row) {
    // The hook owns a moved copy of row, so the text outlives this function. stderr is flushed by
    // hand because std::_Exit ends the process without flushing stdio or running destructors.
    update.cleanup = [row = std::move(row)] {
        std::fprintf(stderr, "%s: the installer start was reached\n", row.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    };
}

class InstallTest : public ::testing::Test {
  protected:
    // Builds every served file, makes two minisign key pairs (a and b), and signs the zip with
    // both. The uninstallable archives are signed with a. The server is created last.
    static void SetUpTestSuite() {
        dir_ = new testing::ScratchDir();
        const fs::path files = dir_->path() / "files";
        fs::create_directory(files);
        const auto at = [&](const char* name) { return (dir_->path() / name).string(); };

        // A zip release with the installer at its top level, made by libzip.
        const std::string zip_path = (files / "Ovra_1.4.0_x64-setup.zip").string();
        // The recorder script is the installer's contents, so starting it writes the arguments it
        // was given.
        const std::string script = kRecorderScript;
        testing::write_file(zip_path, testing::make_zip({{"Ovra_1.4.0_x64-setup.exe", script}}));
        // A release that is itself an installer, and is written out as it arrives.
        testing::write_file(files / "unsigned-setup.exe", "MZ" + std::string(300000, 'x'));

        // Signed releases that still cannot be installed.
        for (const auto& [name, names] : kUninstallable) {
            std::vector<testing::ZipEntry> entries;
            for (const auto& entry : names) entries.push_back({entry, script});
            testing::write_file(files / name, testing::make_zip(entries));
        }

        // -G makes a key pair and -W leaves it without a password. -S signs the file given by -m
        // into the path given by -x.
        std::vector<std::vector<std::string>> commands = {
            {"minisign", "-G", "-W", "-p", at("a.pub"), "-s", at("a.key")},
            {"minisign", "-G", "-W", "-p", at("b.pub"), "-s", at("b.key")},
            {"minisign", "-S", "-s", at("a.key"), "-m", zip_path, "-x", at("a.sig")},
            {"minisign", "-S", "-s", at("b.key"), "-m", zip_path, "-x", at("b.sig")},
        };
        for (const auto& [name, entries] : kUninstallable) {
            commands.push_back({"minisign", "-S", "-s", at("a.key"), "-m", (files / name).string(),
                                "-x", at(name.c_str()) + ".sig"});
        }
        for (const auto& command : commands) {
            // A failing command returns before the server is created. server_ stays null and SetUp
            // skips or fails every test.
            if (testing::run_program(command) != 0) return;
        }
        // The whole .pub and .sig files are base64-encoded, which is the form the update's pubkey
        // and signature take here.
        pubkey_ = base64_encode(read_file(at("a.pub")));
        signature_ = base64_encode(read_file(at("a.sig")));
        other_signature_ = base64_encode(read_file(at("b.sig")));
        for (const auto& [name, entries] : kUninstallable) {
            signatures_[name] = base64_encode(read_file(at(name.c_str()) + ".sig"));
        }
        server_ = new testing::HttpsServer(dir_->path());
    }
    static void TearDownTestSuite() {
        delete server_;
        // Reset to null so that a later SetUp check cannot see a deleted server.
        server_ = nullptr;
        delete dir_;
    }
    void SetUp() override {
        // A null server means key generation or signing failed in SetUpTestSuite.
        if (server_ == nullptr || !server_->running()) {
            OVRA_SKIP_OR_FAIL("minisign, libzip or the test HTTPS server did not run");
        }
    }

    // A signed update from 0.1.8 to 1.4.0 with key a's signature and public key. Tests override
    // fields as needed.
    static AvailableUpdate update_for(const std::string& path) {
        AvailableUpdate update;
        update.version = "1.4.0";
        update.current_version = "0.1.8";
        update.product_name = "Ovra";
        update.download_url = url::parse_url(server_->url(path)).value();
        update.signature = signature_;
        update.settings.pubkey = pubkey_;
        // Only "--minimized" comes back after /ARGS in the recorded argv; the program path is not
        // passed on.
        update.args = {"/opt/ovra/ovra-desktop", "--minimized"};
        update.ca_file = server_->ca_file();
        return update;
    }

    static testing::ScratchDir* dir_;
    static testing::HttpsServer* server_;
    static std::string pubkey_, signature_, other_signature_;
    static std::map<std::string, std::string> signatures_;
};

testing::ScratchDir* InstallTest::dir_ = nullptr;
testing::HttpsServer* InstallTest::server_ = nullptr;
std::string InstallTest::pubkey_, InstallTest::signature_, InstallTest::other_signature_;
std::map<std::string, std::string> InstallTest::signatures_;

// fetch_and_install_release runs in a death-test child. Success means the installer start ends the
// child with code 0. A return prints the message and exits with 3, which fails the expectation.
TEST_F(InstallTest, VerifiedReleaseIsUnpackedStartedAndTheProcessEndsWithZero) {
    testing::ScratchDir temp;
    const AvailableUpdate update = update_for("/files/Ovra_1.4.0_x64-setup.zip");
    auto run = [&] {
        ::setenv("TMPDIR", temp.path().c_str(), 1);
        std::string events;
        auto result = fetch_and_install_release(
            update,
            [&](std::size_t, std::optional<std::uint64_t> total) {
                events += total ? "chunk " : "chunk-without-total ";
            },
            [&] { events += "finished "; });
        std::fprintf(stderr, "returned: %s\n", result.message.c_str());
        std::_Exit(3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");

    const fs::path argv = temp.path() / "argv.txt";
    // The script may finish after the child has exited, so the test polls for up to 500 × 20 ms =
    // 10 s. The script writes the file and then renames it, so the poll never reads half a file.
    for (int i = 0; i < 500 && !fs::exists(argv); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // /P, /R, /UPDATE and /ARGS come before the caller's arguments.
    EXPECT_EQ(read_file(argv), "/P\n/R\n/UPDATE\n/ARGS\n--minimized\n");
}

TEST_F(InstallTest, FailuresReturnTheirTextAndWriteNothing) {
    struct Case {
        const char* reason;
        std::string path;
        bool other_key;
        UpdateErrorKind kind;
        std::string text;
        // Whether the download itself completed, and so called finish once, before the failure.
        bool finished;
    };
    const Case cases[] = {
        {"signed with another key", "/files/Ovra_1.4.0_x64-setup.zip", true,
         UpdateErrorKind::Signature,
         "The signature was created with a different key than the one provided", true},
        {"release missing", "/files/absent.zip", false, UpdateErrorKind::Status,
         "`Download request failed with status: 404 Not Found`", false},
        {"body not the signed file", "/sized/4000", false, UpdateErrorKind::Signature,
         "The signature verification failed", true},
        {"installer not the signed file", "/files/unsigned-setup.exe", false,
         UpdateErrorKind::Signature, "The signature verification failed", true},
        {"empty body", "/sized/0", false, UpdateErrorKind::Signature,
         "The signature verification failed", true},
    };
    for (const auto& c : cases) {
        testing::ScratchDir temp;
        // Each case gets its own TMPDIR, so the empty check at its end sees only that case's
        // files.
        testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
        AvailableUpdate update = update_for(c.path);
        forbid_installer_start(update, c.reason);
        // Key b's signature over the same zip gives the different-key error, not a generic
        // failure.
        if (c.other_key) update.signature = other_signature_;
        int finished = 0;
        const UpdateError result = fetch_and_install_release(update, {}, [&] { ++finished; });
        EXPECT_EQ(result.kind, c.kind) << c.reason;
        EXPECT_EQ(result.message, c.text) << c.reason;
        EXPECT_EQ(finished, c.finished ? 1 : 0) << c.reason;
        // A failed install leaves nothing under TMPDIR.
        EXPECT_TRUE(names_in(temp.path()).empty()) << c.reason;
    }
}

// The signature is read before the download starts, but its failure is
// reported after the download's own.
TEST_F(InstallTest, ADownloadFailureComesBeforeASignatureThatDoesNotDecode) {
    testing::ScratchDir temp;
    testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
    AvailableUpdate update = update_for("/files/absent.zip");
    forbid_installer_start(update, "absent");
    // The download to a missing file fails first, so its Status error is returned instead of the
    // signature's.
    update.signature = "not base64!";
    const UpdateError missing = fetch_and_install_release(update, {}, {});
    EXPECT_EQ(missing.kind, UpdateErrorKind::Status);
    EXPECT_EQ(missing.message, "`Download request failed with status: 404 Not Found`");

    update = update_for("/files/Ovra_1.4.0_x64-setup.zip");
    forbid_installer_start(update, "undecodable");
    update.signature = "not base64!";
    int finished = 0;
    const UpdateError undecodable = fetch_and_install_release(update, {}, [&] { ++finished; });
    EXPECT_EQ(undecodable.kind, UpdateErrorKind::Signature);
    // The space at offset 3 (symbol 32) stops decoding. The signature error is reported only after
    // the download has finished once.
    EXPECT_EQ(undecodable.message.rfind("Invalid symbol 32, offset 3.", 0), 0u)
        << undecodable.message;
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(names_in(temp.path()).empty());
}

// Each archive is validly signed with key a but fails while unpacking with kind Archive. No folder
// is left behind in TMPDIR.
TEST_F(InstallTest, SignedArchivesThatCannotBeInstalledLeaveNoFolder) {
    const std::map<std::string, std::string> texts = {
        {"folder-named-exe.zip", "binary for the current target not found in the archive"},
        {"device-name.zip", "archive entry `docs/con.txt` has a name that Windows reserves"},
        {"leaves-directory.zip",
         "archive entry `../evil.exe` would be unpacked outside the update directory"},
    };
    for (const auto& [name, text] : texts) {
        testing::ScratchDir temp;
        testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
        AvailableUpdate update = update_for("/files/" + name);
        forbid_installer_start(update, name);
        update.signature = signatures_[name];
        const UpdateError result = fetch_and_install_release(update, {}, {});
        EXPECT_EQ(result.kind, UpdateErrorKind::Archive) << name;
        EXPECT_EQ(result.message, text) << name;
        EXPECT_TRUE(names_in(temp.path()).empty()) << name;
    }
}

}  // namespace
}  // namespace ovra::updater
