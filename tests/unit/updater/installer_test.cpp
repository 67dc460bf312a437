/*
 * Exercises the updater's path from a downloaded release to a started installer: classifying the
 * release by its first bytes, making a private update directory, writing or unpacking the
 * installer, escaping arguments for NSIS and MSI command lines, and starting the installer. A few
 * helpers at the top read permission bits, give a fixed sample update, and edit a ZIP so its
 * recorded sizes disagree with its contents. Most tests are tables of cases checked in a loop,
 * with each case's reason streamed into any failure. Tests that end the process or lower its
 * file-size limit run as death tests in a child process, and the parent then inspects the scratch
 * directory the child left. Failure cases check the error kind, the message and that nothing is
 * left behind.
 */
#include "updater/installer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "updater/checker.hpp"

namespace ovra::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::make_zip;
using testing::names_in;
using testing::read_file;
using testing::ScratchDir;
using testing::ZipEntry;

// Uses lstat, so a link reports its own bits, and masks with 07777 so set-id and sticky bits are
// kept: a comparison with 0700 then also fails if any of them is set. If lstat fails the
// expectation records it and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The first entry of args is the program's path; the prepare tests show it is dropped, so only
// later entries reach the installer. No install mode is set, and the results show this yields the
// same /P /R as Passive.
AvailableUpdate sample_update() {
    AvailableUpdate update;
    update.version = "1.4.0";
    update.current_version = "0.1.8";
    update.product_name = "Ovra";
    update.args = {"/opt/ovra/ovra-desktop"};
    return update;
}

// Eight bytes that classify_release takes as the start of an MSI package; all eight are needed, as
// the cut-short case below shows.
const std::string kMsiMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Rewrites the unpacked size that `archive` announces for the entry `name`,
// in its central directory record and in its local header alike, as an
// archiver with a fault (or a hostile one) would write it.
void announce_size(std::string& archive, const std::string& name, std::uint32_t size) {
    // Writes size little-endian into the four bytes at `at`; for example 1001 (0x3E9) becomes E9
    // 03 00 00.
    const auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    // Reads a little-endian 16-bit field.
    const auto get16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(archive[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
    };
    // Visits each central directory record by its signature; searching again from at + 4 moves
    // past the record just found.
    for (std::size_t at = archive.find("PK\x01\x02"); at != std::string::npos;
         at = archive.find("PK\x01\x02", at + 4)) {
        // By the ZIP central directory layout the name length sits at offset 28 and the name at
        // 46; comparing that many bytes matches only a name of exactly this text, so "a.dll" never
        // matches "xa.dll".
        if (archive.compare(at + 46, get16(at + 28), name) != 0) continue;
        // Offset 42 holds the 32-bit offset of this entry's local header, assembled from its high
        // byte down.
        std::uint32_t local = 0;
        for (int i = 3; i >= 0; --i)
            local = (local << 8) | static_cast<unsigned char>(archive[at + 42 + i]);
        // The uncompressed size sits at offset 24 of the central record and offset 22 of the local
        // header; both are rewritten so the two records agree with each other.
        put(at + 24);
        put(local + 22);
        return;
    }
    // Reached only when no record carries the name; the test fails and the archive is left
    // unchanged.
    ADD_FAILURE() << "no entry " << name;
}

// The kind is decided by the first bytes only: a ZIP needs the whole four-byte signature, a
// spanned marker counts only when a local header follows it, two bytes "MZ" are enough for an NSIS
// executable, and an MSI needs all eight bytes of kMsiMagic. Anything shorter or unknown,
// including empty input, gives nullopt.
TEST(ClassifyRelease, ByFirstBytes) {
    struct Case {
        const char* reason;
        std::string bytes;
        std::optional<ReleaseKind> kind;
    };
    const Case cases[] = {
        {"local file header", std::string("PK\x03\x04", 4) + "rest", ReleaseKind::Zip},
        {"empty archive", std::string("PK\x05\x06", 4), ReleaseKind::Zip},
        {"spanned archive", std::string("PK\x07\x08", 4), ReleaseKind::Zip},
        {"spanned marker then header", std::string("PK00PK\x03\x04", 8), ReleaseKind::Zip},
        {"spanned marker alone", "PK00PK", std::nullopt},
        {"zip prefix too short", "PK\x03", std::nullopt},
        {"executable", "MZ", ReleaseKind::Nsis},
        {"executable with body", "MZ\x90\x00\x03", ReleaseKind::Nsis},
        {"msi package", kMsiMagic + "body", ReleaseKind::Msi},
        {"msi signature cut short", kMsiMagic.substr(0, 7), std::nullopt},
        {"one byte", "M", std::nullopt},
        {"empty", "", std::nullopt},
        {"text", "<html>", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_release(bytes_of(c.bytes)), c.kind) << c.reason;
    }
}

// Two calls with the same product and version must give different directories because the
// six-character suffix is random; each sits directly in the parent and is owner-only (0700).
TEST(UpdateDirectory, NamedWithSixRandomCharactersOwnerOnlyAndNew) {
    ScratchDir parent;
    const std::regex pattern("Ovra-1\\.4\\.0-updater-[A-Za-z0-9]{6}");
    auto first = create_update_directory(parent.path(), "Ovra", "1.4.0");
    auto second = create_update_directory(parent.path(), "Ovra", "1.4.0");
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    for (const auto* dir : {&*first, &*second}) {
        EXPECT_EQ(dir->parent_path(), parent.path());
        EXPECT_TRUE(std::regex_match(dir->filename().string(), pattern)) << *dir;
        EXPECT_EQ(mode_of(*dir), 0700u) << *dir;
    }
    EXPECT_NE(*first, *second);

    // Creation is exclusive: an existing directory is never taken over.
    EXPECT_EQ(create_private_directory(*first), std::errc::file_exists);

    // A missing parent is not created: the call fails with the Install kind, and the message is
    // the system's text for "no such file or directory", passed through unchanged.
    auto missing = create_update_directory(parent.path() / "absent", "Ovra", "1.4.0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, UpdateErrorKind::Install);
    EXPECT_EQ(missing.error().message,
              std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// The extension follows the msi flag, not the bytes: the same MZ content is written as .msi when
// asked. The file gets mode 0700, so its owner can run it.
TEST(WriteInstaller, NamesTheFileAfterProductAndVersion) {
    ScratchDir dir;
    const std::string release = "MZ installer bytes";
    for (const bool msi : {false, true}) {
        auto written = write_installer(bytes_of(release), msi, dir.path(), "Ovra", "2.0.0-beta.1");
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(written->path.filename(),
                  msi ? "Ovra-2.0.0-beta.1-installer.msi" : "Ovra-2.0.0-beta.1-installer.exe");
        EXPECT_EQ(written->msi, msi);
        EXPECT_EQ(read_file(written->path), release);
        EXPECT_EQ(mode_of(written->path), 0700u);
    }
    // An existing file is not overwritten.
    auto again = write_installer(bytes_of(release), false, dir.path(), "Ovra", "2.0.0-beta.1");
    // Creation is exclusive, so the second write of the same name fails with the Install kind and
    // the "file exists" text instead of replacing the first file.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, UpdateErrorKind::Install);
    EXPECT_EQ(again.error().message, std::make_error_code(std::errc::file_exists).message());
}

// archive_entry_path turns an entry name into a path relative to the unpack directory, or nullopt
// when it cannot stay inside. A leading "./", doubled separators and backslashes fold into "/", a
// trailing slash is dropped, and "." maps to the empty path, the directory itself. Empty names,
// any ".." (even "docs/..", though "." is accepted), absolute paths, drive prefixes and any colon
// are refused.
TEST(ArchiveEntryPath, KeepsEveryEntryInsideTheDirectory) {
    struct Case {
        const char* name;
        std::optional<fs::path> path;
    };
    const Case cases[] = {
        {"setup.exe", fs::path("setup.exe")},
        {"./setup.exe", fs::path("setup.exe")},
        {"docs/", fs::path("docs")},
        {"docs//readme.txt", fs::path("docs/readme.txt")},
        {"docs\\readme.txt", fs::path("docs/readme.txt")},
        {".", fs::path()},
        {"", std::nullopt},
        {"../evil.exe", std::nullopt},
        {"docs/../../evil.exe", std::nullopt},
        {"docs/..", std::nullopt},
        {"..\\evil.exe", std::nullopt},
        {"/tmp/evil.exe", std::nullopt},
        {"\\evil.exe", std::nullopt},
        {"C:evil.exe", std::nullopt},
        {"setup.exe:stream", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(archive_entry_path(c.name), c.path) << c.name;
    // The system stops reading a path at a NUL byte, which would leave "..".
    using namespace std::string_view_literals;
    // String-view literals keep the embedded NUL as part of the name, and each such name is
    // refused; on failure the size tells the three cases apart.
    for (const auto name : {"..\0/evil.exe"sv, "docs/..\0x/evil.exe"sv, "setup.exe\0"sv})
        EXPECT_EQ(archive_entry_path(name), std::nullopt) << name.size();
}

// Each archive is unpacked whole, its files compared byte for byte, and then find_installer picks
// the installer. Only a top-level regular file whose extension is exactly ".exe" or ".msi" in
// lower case counts; nested installers, upper-case extensions and directories with such names are
// passed over. The expected column holds the file name or, on failure, the error text, so both
// outcomes fit one table.
TEST(UnpackZip, TakesTheFirstTopLevelExeOrMsi) {
    struct Case {
        const char* reason;
        std::vector<ZipEntry> entries;
        const char* expected;  // file name, or the failure text
    };
    const Case cases[] = {
        {"installer beside other files",
         {{"readme.txt", "read me"},
          {"docs/", ""},
          {"docs/setup.exe", "MZ nested"},
          {"Ovra_1.4.0_x64-setup.exe", "MZ installer"}},
         "Ovra_1.4.0_x64-setup.exe"},
        {"msi package", {{"Ovra_1.4.0_x64_en-US.msi", kMsiMagic}}, "Ovra_1.4.0_x64_en-US.msi"},
        {"upper-case extension", {{"setup.EXE", "MZ"}}, kBinaryNotFoundText},
        {"name that only ends in the letters", {{"setupexe", "MZ"}}, kBinaryNotFoundText},
        {"installer only in a folder", {{"bin/setup.exe", "MZ"}}, kBinaryNotFoundText},
        {"folder named like an installer", {{"setup.exe/", ""}}, kBinaryNotFoundText},
        {"folder named like an installer beside one",
         {{"a.exe/", ""}, {"a.exe/inner.txt", "x"}, {"b.msi/", ""}, {"setup.exe", "MZ"}},
         "setup.exe"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string archive = make_zip(c.entries);
        ASSERT_EQ(classify_release(bytes_of(archive)), ReleaseKind::Zip) << c.reason;
        auto unpacked = unpack_zip(bytes_of(archive), dir.path());
        ASSERT_TRUE(unpacked) << c.reason << ": " << unpacked.error().message;
        for (const auto& entry : c.entries) {
            // Directory entries end with '/' and have no content to compare; no case has an empty
            // name, so back() is defined.
            if (entry.name.back() == '/') continue;
            EXPECT_EQ(read_file(dir.path() / entry.name), entry.content) << entry.name;
        }
        auto found = find_installer(dir.path());
        const std::string outcome = found ? found->path.filename().string() : found.error().message;
        EXPECT_EQ(outcome, c.expected) << c.reason;
        if (found) {
            // The msi flag follows the extension of the chosen file.
            EXPECT_EQ(found->msi, found->path.extension() == ".msi") << c.reason;
        } else {
            EXPECT_EQ(found.error().kind, UpdateErrorKind::Archive) << c.reason;
        }
    }
}

// The expectation comes from names_in's order, not the archive's, so the test requires
// find_installer to take the first matching name as the directory lists it, even when that is
// c.msi, whose contents lack the MSI signature.
TEST(UnpackZip, ExeAndMsiTogetherGiveTheFirstInListingOrder) {
    ScratchDir dir;
    const std::string archive = make_zip({{"a.msi", kMsiMagic}, {"b.exe", "MZ"}, {"c.msi", "x"}});
    ASSERT_TRUE(unpack_zip(bytes_of(archive), dir.path()));
    std::string first_listed;
    for (const auto& name : names_in(dir.path())) {
        if (fs::path(name).extension() == ".exe" || fs::path(name).extension() == ".msi") {
            first_listed = name;
            break;
        }
    }
    auto found = find_installer(dir.path());
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->path.filename(), first_listed);
}

// A good entry comes before each bad one, so the refusal happens after something may already be
// written. Unpacking into a directory inside outer lets the test see that nothing was created
// beside it.
TEST(UnpackZip, RefusesEntriesThatLeaveTheDirectoryAndLinks) {
    struct Case {
        const char* reason;
        ZipEntry entry;
        std::string message;
    };
    // The third field of the link entry marks it as a symbolic link whose target is the content.
    // Reserved Windows names are refused in any path component, in any case and with an extension,
    // as are names ending in a dot or a blank.
    const Case cases[] = {
        {"parent folder",
         {"../evil.exe", "MZ"},
         "archive entry `../evil.exe` would be unpacked outside the update directory"},
        {"parent folder by backslash",
         {"x\\..\\..\\evil.exe", "MZ"},
         "archive entry `x\\..\\..\\evil.exe` would be unpacked outside the update directory"},
        {"absolute path",
         {"/tmp/evil.exe", "MZ"},
         "archive entry `/tmp/evil.exe` would be unpacked outside the update directory"},
        {"symbolic link",
         {"setup.exe", "/usr/bin/true", true},
         "archive entry `setup.exe` is a link, which is not unpacked"},
        {"device name", {"CON", "x"}, "archive entry `CON` has a name that Windows reserves"},
        {"device name with an extension in lower case",
         {"nul.exe", "MZ"},
         "archive entry `nul.exe` has a name that Windows reserves"},
        {"device name as a folder",
         {"Lpt1/setup.exe", "MZ"},
         "archive entry `Lpt1/setup.exe` has a name that Windows reserves"},
        {"trailing dot",
         {"setup.exe.", "MZ"},
         "archive entry `setup.exe.` has a name that Windows reserves"},
        {"trailing blank",
         {"docs /readme.txt", "x"},
         "archive entry `docs /readme.txt` has a name that Windows reserves"},
    };
    for (const auto& c : cases) {
        ScratchDir outer;
        const fs::path dir = outer.path() / "unpack";
        // The unpack directory must already exist; create_private_directory reports success as an
        // empty error_code.
        ASSERT_EQ(create_private_directory(dir), std::error_code());
        const std::string archive = make_zip({{"readme.txt", "ok"}, c.entry});
        auto unpacked = unpack_zip(bytes_of(archive), dir);
        ASSERT_FALSE(unpacked) << c.reason;
        EXPECT_EQ(unpacked.error().kind, UpdateErrorKind::Archive) << c.reason;
        EXPECT_EQ(unpacked.error().message, c.message) << c.reason;
        // Only the unpack directory may exist in outer, and the installer name must not appear
        // inside it.
        EXPECT_EQ(names_in(outer.path()), std::vector<std::string>{"unpack"}) << c.reason;
        EXPECT_FALSE(fs::exists(dir / "setup.exe")) << c.reason;
    }
}

// These limits allow 1000 bytes for one entry and 1500 for the whole archive, as the messages
// show, and both are inclusive: 1000 + 500 passes. Announced sizes are checked before anything is
// written, so those cases leave the directory empty; entries that announce less than they hold are
// caught while being written, which leaves a partial file.
TEST(UnpackZip, RefusesWhatUnpacksPastItsBounds) {
    const UnpackLimits limits{1000, 1500};
    // Deflated well, announced as 100 bytes: the reader would unpack all 5000.
    std::string understated = make_zip({{"setup.exe", std::string(5000, 'M')}});
    // Announced as 100, so the check before writing passes and only the count of bytes really
    // unpacked can stop it at 1000.
    announce_size(understated, "setup.exe", 100);
    std::string understated_pair =
        make_zip({{"a.dll", std::string(900, 'a')}, {"setup.exe", std::string(900, 'M')}});
    // Each entry announces 100, 200 in all, and each holds 900, under the entry bound; only the
    // running total, 1800 against 1500, can fail, and it passes 1500 while setup.exe is being
    // written when the entries are written in order.
    announce_size(understated_pair, "a.dll", 100);
    announce_size(understated_pair, "setup.exe", 100);
    std::string overstated = make_zip({{"readme.txt", "r"}, {"setup.exe", "MZ"}});
    // Announces 1001 though it holds two bytes; the announced size alone is refused, before
    // readme.txt is written.
    announce_size(overstated, "setup.exe", 1001);
    struct Case {
        const char* reason;
        std::string archive;
        std::string message;  // empty: unpacked
        bool writes_nothing;
    };
    const Case cases[] = {
        {"an entry at its bound, the archive at its own",
         make_zip({{"setup.exe", std::string(1000, 'M')}, {"b.dll", std::string(500, 'b')}}), "",
         false},
        {"an entry one byte past", make_zip({{"setup.exe", std::string(1001, 'M')}}),
         "archive entry `setup.exe` unpacks to more than 1000 bytes", true},
        {"entries within, the archive past",
         make_zip({{"a.dll", std::string(800, 'a')}, {"setup.exe", std::string(800, 'M')}}),
         "the archive unpacks to more than 1500 bytes in all", true},
        {"an entry that announces less than it holds", understated,
         "archive entry `setup.exe` unpacks to more than 1000 bytes", false},
        {"entries that announce less than they hold, past the archive's bound", understated_pair,
         "the archive unpacks to more than 1500 bytes in all", false},
        {"an entry that announces more than it holds", overstated,
         "archive entry `setup.exe` unpacks to more than 1000 bytes", true},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE attaches the reason to every failure in this iteration, including those in
        // both branches below.
        SCOPED_TRACE(c.reason);
        ScratchDir dir;
        auto unpacked = unpack_zip(bytes_of(c.archive), dir.path(), limits);
        // An empty message marks the case that must succeed.
        if (c.message.empty()) {
            EXPECT_TRUE(unpacked) << unpacked.error().message;
            continue;
        }
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error().kind, UpdateErrorKind::Archive);
        EXPECT_EQ(unpacked.error().message, c.message);
        // Refusals based on announced sizes write nothing; one found while writing leaves
        // setup.exe behind, cut off.
        if (c.writes_nothing) {
            EXPECT_TRUE(names_in(dir.path()).empty());
        } else {
            // Written up to the bound, not a byte past it.
            EXPECT_LE(fs::file_size(dir.path() / "setup.exe"), 1000u);
        }
    }
}

// Reserved are device names such as CON, PRN, AUX, NUL and COM or LPT with a digit from 1 to 9, in
// any case, also with any extension or a blank before the dot, and any name ending in a dot or a
// blank. A device name as part of a longer name, COM or LPT alone, COM0, COM10, a leading dot or
// blank, and the empty name are not reserved.
TEST(WindowsNames, DeviceNamesAndTrailingDotsOrBlanksAreReserved) {
    struct Case {
        const char* name;
        bool reserved;
    };
    const Case cases[] = {
        {"CON", true},
        {"con", true},
        {"Prn.txt", true},
        {"AUX.tar.gz", true},
        {"NUL .txt", true},
        {"COM1", true},
        {"com9.exe", true},
        {"LPT5", true},
        {"COM\xC2\xB9", true},
        {"name.", true},
        {"name ", true},
        {"...", true},
        {"setup.exe", false},
        {"CONSOLE.exe", false},
        {"CON_setup.exe", false},
        {"xCON", false},
        {"COM", false},
        {"COM0", false},
        {"COM10", false},
        {"LPT", false},
        {".hidden", false},
        {" leading blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_reserved_windows_name(c.name), c.reserved) << c.name;
}

// The ZIP format keeps the end-of-central-directory record last, so cutting the tail removes it
// while the first bytes still classify as Zip. The error must be of the Archive kind and carry the
// reader's own text, which lacks the "archive entry" wording of the unpacker's checks.
TEST(UnpackZip, DamagedArchiveGivesTheReadersMessage) {
    ScratchDir dir;
    std::string archive = make_zip({{"setup.exe", std::string(2000, 'M')}});
    archive.resize(archive.size() - 30);  // the end of the central directory is gone
    ASSERT_EQ(classify_release(bytes_of(archive)), ReleaseKind::Zip);
    auto unpacked = unpack_zip(bytes_of(archive), dir.path());
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().kind, UpdateErrorKind::Archive);
    EXPECT_FALSE(unpacked.error().message.empty());
    EXPECT_EQ(unpacked.error().message.find("archive entry"), std::string::npos);
}

// Quotes are added only for an empty argument, one holding a blank or tab, or one starting with
// '/'. Backslashes are doubled only where a quote follows them, an escaped quote inside or the
// closing quote added at the end, and each quote gets one backslash; so one backslash before a
// quote becomes three, and C:\path\file stays as it is.
TEST(NsisEscaping, QuotesAndDoublesBackslashesByTheWindowsRules) {
    struct Case {
        const char* argument;
        const char* escaped;
    };
    const Case cases[] = {
        {"word", "word"},
        {"--minimized", "--minimized"},
        {"C:\\path\\file", "C:\\path\\file"},
        {"", "\"\""},
        {"C:\\My Folder\\", "\"C:\\My Folder\\\\\""},
        {"a b\\\\", "\"a b\\\\\\\\\""},
        {"/flag", "\"/flag\""},
        {"tab\there", "\"tab\there\""},
        {"say\"hi", "say\\\"hi"},
        {"one\\\"quote", "one\\\\\\\"quote"},
        {"two\\\\\"quote", "two\\\\\\\\\\\"quote"},
        {"a \"b\"", "\"a \\\"b\\\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_nsis_argument(c.argument), c.escaped) << c.argument;
}

// Quoting follows the NSIS rules, and then every quote added or escaped is doubled because the
// result goes inside the quoted LAUNCHAPPARGS value. For an argument starting with '-' and holding
// '=', only the part after the first '=' is quoted, so "-key=a=b c" keeps "-key=" bare; "key=a b",
// without the dash, is quoted whole. The empty argument becomes two doubled quotes, four in all.
TEST(MsiEscaping, DoublesQuotesForTheLaunchArgumentsAndBackslashesBeforeThem) {
    struct Case {
        const char* argument;
        const char* escaped;
    };
    const Case cases[] = {
        {"", "\"\"\"\""},
        {"word", "word"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"-k=v", "-k=v"},
        {"two words", "\"\"two words\"\""},
        {"-key=some value", "-key=\"\"some value\"\""},
        {"-key=a=b c", "-key=\"\"a=b c\"\""},
        {"-flag with blank", "\"\"-flag with blank\"\""},
        {"key=a b", "\"\"key=a b\"\""},
        {"say\"hi", "\"\"say\\\"\"hi\"\""},
        {"-k=a\"b", "-k=\"\"a\\\"\"b\"\""},
        {"tab\there", "\"\"tab\there\"\""},
        {"C:\\My Folder\\", "\"\"C:\\My Folder\\\\\"\""},
        {"-dir=C:\\My Folder\\", "-dir=\"\"C:\\My Folder\\\\\"\""},
        {"one\\\"quote", "\"\"one\\\\\\\"\"quote\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_msi_argument(c.argument), c.escaped) << c.argument;
}

// Passive adds /P /R, Quiet /S /R and BasicUi neither; /UPDATE /ARGS always follow. The program's
// arguments come next, escaped for NSIS, and the configured installer arguments last, as given:
// "/D=C:\Ovra" starts with '/' yet is not quoted.
TEST(InstallerCommandLine, NsisByInstallMode) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* reason;
        InstallMode mode;
        Args program_args;
        Args installer_args;
        Args expected;
    };
    const Case cases[] = {
        {"passive, no arguments", InstallMode::Passive, {}, {}, {"/P", "/R", "/UPDATE", "/ARGS"}},
        {"quiet", InstallMode::Quiet, {}, {}, {"/S", "/R", "/UPDATE", "/ARGS"}},
        {"basic interface", InstallMode::BasicUi, {}, {}, {"/UPDATE", "/ARGS"}},
        {"own and configured arguments",
         InstallMode::Passive,
         {"--minimized", "C:\\My Folder\\"},
         {"/D=C:\\Ovra", "/NCRC"},
         {"/P", "/R", "/UPDATE", "/ARGS", "--minimized", "\"C:\\My Folder\\\\\"", "/D=C:\\Ovra",
          "/NCRC"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nsis_arguments(c.mode, c.program_args, c.installer_args), c.expected) << c.reason;
    }
    // join_parameters puts one blank between items and adds no quoting of its own; an empty list
    // gives an empty string.
    EXPECT_EQ(join_parameters({"/P", "/R", "/UPDATE", "/ARGS", "\"a b\""}),
              "/P /R /UPDATE /ARGS \"a b\"");
    EXPECT_EQ(join_parameters({}), "");
}

// msiexec gets /i, the package path in quotes, the mode switch (/passive, /quiet or /qb+) and
// /promptrestart, then the configured installer arguments before AUTOLAUNCHAPP=True. LAUNCHAPPARGS
// holds the program's arguments, each escaped for MSI, joined by blanks and wrapped in one pair of
// quotes; with none it is an empty quoted value.
TEST(InstallerCommandLine, MsiByInstallMode) {
    using Args = std::vector<std::string>;
    // A Windows-style path used as text only; nothing is written there.
    const fs::path package = "C:\\Temp\\Ovra-1.4.0-updater-Ab12Cd\\Ovra-1.4.0-installer.msi";
    const std::string quoted = "\"" + package.string() + "\"";
    struct Case {
        const char* reason;
        InstallMode mode;
        Args program_args;
        Args installer_args;
        Args expected;
    };
    const Case cases[] = {
        {"passive, no arguments",
         InstallMode::Passive,
         {},
         {},
         {"/i", quoted, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
        {"quiet",
         InstallMode::Quiet,
         {},
         {},
         {"/i", quoted, "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
        {"basic interface",
         InstallMode::BasicUi,
         {},
         {},
         {"/i", quoted, "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
        {"own and configured arguments",
         InstallMode::Passive,
         {"--minimized", "C:\\My Folder\\", ""},
         {"INSTALLDIR=C:\\Ovra"},
         {"/i", quoted, "/passive", "/promptrestart", "INSTALLDIR=C:\\Ovra", "AUTOLAUNCHAPP=True",
          "LAUNCHAPPARGS=\"--minimized \"\"C:\\My Folder\\\\\"\" \"\"\"\"\""}},
    };
    // In the last case --minimized stays bare, the folder gets doubled quotes and its trailing
    // backslash doubled, and the empty argument becomes four quotes.
    for (const auto& c : cases) {
        EXPECT_EQ(msi_arguments(c.mode, package, c.program_args, c.installer_args), c.expected)
            << c.reason;
    }
}

// The path is joined with backslashes under System32 whatever the host system; without a root only
// the bare file name is returned.
TEST(InstallerCommandLine, MsiexecUnderTheSystemDirectory) {
    EXPECT_EQ(msiexec_path(std::string("C:\\Windows")).string(),
              "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(msiexec_path(std::nullopt).string(), "msiexec.exe");
}

// An MZ release is written unchanged into a fresh update directory under temp, so the file's
// grandparent is temp. Calling twice with the same temp works because each call makes its own
// directory.
TEST(PrepareInstaller, ExecutableReleaseIsWrittenAndStartedAsNsis) {
    ScratchDir temp;
    AvailableUpdate update = sample_update();
    const std::string release = "MZ\x90\x00 an installer";
    auto start = prepare_installer(bytes_of(release), update, temp.path());
    ASSERT_TRUE(start) << start.error().message;
    EXPECT_EQ(start->file.filename(), "Ovra-1.4.0-installer.exe");
    EXPECT_EQ(start->file.parent_path().parent_path(), temp.path());
    EXPECT_EQ(read_file(start->file), release);
    EXPECT_EQ(start->arguments, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
    EXPECT_EQ(start->parameters, "/P /R /UPDATE /ARGS");

    // The first entry, the program path, is dropped; the rest are escaped for NSIS, so the
    // folder's trailing backslash is doubled inside quotes, and install_mode switches /P to /S.
    update.args = {"/opt/ovra/ovra-desktop", "word", "C:\\My Folder\\"};
    update.settings.windows.install_mode = InstallMode::Quiet;
    auto with_args = prepare_installer(bytes_of(release), update, temp.path());
    ASSERT_TRUE(with_args) << with_args.error().message;
    EXPECT_EQ(with_args->parameters, "/S /R /UPDATE /ARGS word \"C:\\My Folder\\\\\"");
}

// For an MSI the started file is msiexec, located through SYSTEMROOT, and the package written into
// the update directory is its second argument.
TEST(PrepareInstaller, MsiReleaseIsStartedThroughMsiexec) {
    ScratchDir temp;
    // Set to failures first so they can be assigned inside the scopes that set the environment and
    // checked after both scopes have closed.
    Result<InstallerStart, UpdateError> start = fail(UpdateError{});
    Result<InstallerStart, UpdateError> without_root = fail(UpdateError{});
    {
        // ScopedEnv restores the variable when the scope closes, so the second call sees
        // SYSTEMROOT unset only within its own scope.
        testing::ScopedEnv root("SYSTEMROOT", "C:\\Windows");
        start = prepare_installer(bytes_of(kMsiMagic + "package"), sample_update(), temp.path());
    }
    {
        testing::ScopedEnv root("SYSTEMROOT", std::nullopt);
        without_root = prepare_installer(bytes_of(kMsiMagic), sample_update(), temp.path());
    }

    ASSERT_TRUE(start) << start.error().message;
    EXPECT_EQ(start->file.string(), "C:\\Windows\\System32\\msiexec.exe");
    ASSERT_EQ(start->arguments.size(), 6u);
    // arguments[1] is the package path inside quotes; dropping the first and last characters gives
    // the path.
    const fs::path package = start->arguments[1].substr(1, start->arguments[1].size() - 2);
    EXPECT_EQ(package.filename(), "Ovra-1.4.0-installer.msi");
    EXPECT_EQ(read_file(package), kMsiMagic + "package");
    EXPECT_EQ(start->parameters, "/i \"" + package.string() +
                                     "\" /passive /promptrestart AUTOLAUNCHAPP=True "
                                     "LAUNCHAPPARGS=\"\"");
    ASSERT_TRUE(without_root) << without_root.error().message;
    EXPECT_EQ(without_root->file.string(), "msiexec.exe");
}

// The release reaches the staging in pieces that split its first bytes (which
// decide whether anything is written) in every way that matters.
TEST(InstallerStaging, AnInstallerWrittenAsItArrivesIsPreparedInPlace) {
    // A large release whose byte values vary, so a piece written out of place changes the file
    // read back; the msi release is the same body behind kMsiMagic.
    std::string nsis = "MZ";
    for (int i = 0; i < 70000; ++i) nsis += static_cast<char>(i % 251);
    const std::string msi = kMsiMagic + nsis;
    for (const std::string& release : {nsis, msi}) {
        // A first piece of 1 byte splits "MZ"; 7 and 8 end one short of and just at the end of the
        // eight-byte MSI signature; the full size leaves the two later pieces empty.
        for (const std::size_t first :
             {std::size_t{1}, std::size_t{7}, std::size_t{8}, release.size()}) {
            ScratchDir temp;
            std::optional<StagedInstaller> staged;
            {
                // The staging is destroyed when this block closes, before prepare_installer runs,
                // so what finish hands over must outlive it.
                InstallerStaging staging(temp.path(), "Ovra", "1.4.0");
                const auto bytes = bytes_of(release);
                const std::span<const std::uint8_t> all(bytes);
                staging.write(all.first(first));
                staging.write(all.subspan(first, (all.size() - first) / 2));
                staging.write(all.subspan(first + (all.size() - first) / 2));
                // finish gets the expected total and gives a StagedInstaller only when the staged
                // file is complete and is an installer, not an archive.
                staged = staging.finish(release.size());
            }
            ASSERT_TRUE(staged) << first;
            EXPECT_EQ(staged->msi, release == msi);
            EXPECT_EQ(staged->directory.parent_path(), temp.path());
            EXPECT_EQ(mode_of(staged->directory), 0700u);
            EXPECT_EQ(read_file(staged->file), release) << first;

            // With SYSTEMROOT unset an MSI start uses the bare msiexec.exe; the package is read
            // from arguments[1] either way.
            testing::ScopedEnv root("SYSTEMROOT", std::nullopt);
            // Passing staged makes prepare_installer use the file already on disk: the staged
            // directory keeps exactly one file and temp one directory, so no second directory or
            // copy is made.
            auto start = prepare_installer(bytes_of(release), sample_update(), temp.path(), staged);
            ASSERT_TRUE(start) << start.error().message;
            const fs::path installer =
                release == msi
                    ? fs::path(start->arguments[1].substr(1, start->arguments[1].size() - 2))
                    : start->file;
            EXPECT_EQ(installer.parent_path(), staged->directory);
            EXPECT_EQ(names_in(staged->directory),
                      std::vector<std::string>{release == msi ? "Ovra-1.4.0-installer.msi"
                                                              : "Ovra-1.4.0-installer.exe"});
            EXPECT_EQ(read_file(installer), release);
            EXPECT_EQ(names_in(temp.path()).size(), 1u);
        }
    }
}

// A staging that does not end in a usable installer removes its directory: an archive, which is
// unpacked from memory instead, two MZ bytes, a total larger than what was written, and a staging
// destroyed without finish. The check runs after the block closes, so cleanup on destruction is
// included.
TEST(InstallerStaging, WhatIsNotHandedOverLeavesNothing) {
    const std::string installer = "MZ" + std::string(5000, 'x');
    struct Case {
        const char* reason;
        std::string release;
        std::optional<std::size_t> finish_size;  // nullopt: destroyed unfinished
    };
    const Case cases[] = {
        {"an archive is unpacked from memory", make_zip({{"setup.exe", "MZ"}}), 0},
        {"too short to classify", "MZ", 2},
        {"fewer bytes than the release", installer, installer.size() + 1},
        {"never finished (a failed download or signature)", installer, std::nullopt},
    };
    for (const auto& c : cases) {
        ScratchDir temp;
        {
            InstallerStaging staging(temp.path(), "Ovra", "1.4.0");
            staging.write(bytes_of(c.release));
            // Without a finish_size the staging is only written and then destroyed.
            if (c.finish_size) {
                // Zero in finish_size means finishing with the release's own size.
                const std::size_t size = *c.finish_size == 0 ? c.release.size() : *c.finish_size;
                EXPECT_FALSE(staging.finish(size)) << c.reason;
            }
        }
        EXPECT_TRUE(names_in(temp.path()).empty()) << c.reason;
    }
}

// Every failure, whether found before anything is written or after some entries were unpacked,
// gives the Archive kind and removes the update directory, leaving temp empty.
TEST(PrepareInstaller, FailuresLeaveNothingBehind) {
    std::string damaged = make_zip({{"setup.exe", std::string(2000, 'M')}});
    damaged.resize(damaged.size() - 30);
    // The client's own bounds, as announced sizes: 1 GiB an entry, 2 GiB in all.
    std::string huge_entry = make_zip({{"setup.exe", "MZ"}});
    // 2^30 + 1 = 1073741825 bytes, one past the 1 GiB entry bound.
    announce_size(huge_entry, "setup.exe", (std::uint32_t{1} << 30) + 1);
    std::string huge_archive = make_zip({{"a.dll", "a"}, {"b.dll", "b"}, {"setup.exe", "MZ"}});
    for (const char* name : {"a.dll", "b.dll", "setup.exe"})
        announce_size(huge_archive, name, std::uint32_t{3} << 28);  // 0.75 GiB each
    struct Case {
        const char* reason;
        std::string release;
        std::string text;  // empty: the archive reader's own message
    };
    const Case cases[] = {
        {"unknown format", "#!/bin/sh\n", "invalid updater binary format"},
        {"empty release", "", "invalid updater binary format"},
        {"no installer", make_zip({{"docs/", ""}, {"setup.EXE", "MZ"}}),
         "binary for the current target not found in the archive"},
        {"only a folder named like an installer", make_zip({{"x.exe/", ""}, {"x.exe/a", "MZ"}}),
         "binary for the current target not found in the archive"},
        {"entry refused after others were written",
         make_zip({{"docs/readme.txt", "r"}, {"setup.exe", "MZ"}, {"../evil.exe", "MZ"}}),
         "archive entry `../evil.exe` would be unpacked outside the update directory"},
        {"reserved name after others were written",
         make_zip({{"setup.exe", "MZ"}, {"aux.dll", "x"}}),
         "archive entry `aux.dll` has a name that Windows reserves"},
        {"damaged archive", damaged, ""},
        {"an entry past 1 GiB", huge_entry, "archive entry `setup.exe` unpacks to more than 1 GiB"},
        {"entries past 2 GiB in all", huge_archive,
         "the archive unpacks to more than 2 GiB in all"},
    };
    for (const auto& c : cases) {
        ScratchDir temp;
        auto start = prepare_installer(bytes_of(c.release), sample_update(), temp.path());
        ASSERT_FALSE(start) << c.reason;
        EXPECT_EQ(start.error().kind, UpdateErrorKind::Archive) << c.reason;
        // An empty text accepts any non-empty message from the reader.
        if (c.text.empty()) {
            EXPECT_FALSE(start.error().message.empty()) << c.reason;
        } else {
            EXPECT_EQ(start.error().message, c.text) << c.reason;
        }
        EXPECT_TRUE(names_in(temp.path()).empty()) << c.reason;
    }
}

// A full disk, as the file-size limit makes it: every write past 1000 bytes fails.
TEST(PrepareInstallerDeathTest, FullDiskLeavesNothingBehind) {
    // Both releases are far past the 1000-byte limit: one is written directly, the other through
    // unpacking.
    const std::string big(64 * 1024, 'M');
    const std::string releases[] = {"MZ" + big,
                                    make_zip({{"readme.txt", "r"}, {"setup.exe", big}})};
    for (const auto& release : releases) {
        ScratchDir temp;
        auto run = [&] {
            // Without ignoring SIGXFSZ, passing the limit would kill the child by signal instead
            // of making the write fail with "file too large".
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are both 1000 bytes; they apply only to the child process
            // EXPECT_EXIT runs this lambda in.
            const rlimit limit{1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto start = prepare_installer(bytes_of(release), sample_update(), temp.path());
            // The child always exits with 0, so only the stderr text tells outcomes apart: it must
            // be "install: " followed by the file-too-large text, meaning a failure of the Install
            // kind.
            if (start) {
                std::fprintf(stderr, "prepared\n");
            } else {
                std::fprintf(stderr, "%s: %s\n",
                             std::string(update_error_kind_name(start.error().kind)).c_str(),
                             start.error().message.c_str());
            }
            std::_Exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                    "install: " + std::make_error_code(std::errc::file_too_large).message());
        // The parent checks that the child's failure left temp empty.
        EXPECT_TRUE(names_in(temp.path()).empty());
    }
}

// Only a directory named for this product and version, "-updater-" and exactly six characters is
// removed, with its contents; a three- or seven-character suffix, another version or an unrelated
// name is left alone.
TEST(RemoveUpdateDirectory, EmptiesOnlyADirectoryWithTheUpdatersName) {
    ScratchDir temp;
    auto made = create_update_directory(temp.path(), "Ovra", "1.4.0");
    ASSERT_TRUE(made) << made.error().message;
    testing::write_file(*made / "setup.exe", "MZ");
    const fs::path others[] = {temp.path() / "Ovra-1.4.0-updater-abc", temp.path() / "data",
                               temp.path() / "Ovra-1.4.1-updater-Ab12Cd",
                               temp.path() / "Ovra-1.4.0-updater-Ab12Cd7"};
    for (const auto& other : others) {
        fs::create_directory(other);
        testing::write_file(other / "keep", "k");
        remove_update_directory(other, "Ovra", "1.4.0");
        EXPECT_TRUE(fs::exists(other / "keep")) << other;
    }
    remove_update_directory(*made, "Ovra", "1.4.0");
    EXPECT_FALSE(fs::exists(*made));
}

// The stand-in start, with a script that records the arguments it was given.
constexpr const char* kRecorderScript =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/../argv.txt\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

// Polls every 20 ms, at most 500 times (about 10 s), because the started script runs in its own
// process; the file is read whether or not it appeared. The scripts write a .tmp file and rename
// it, so once the name exists its contents are whole.
std::string wait_for_file(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(path);
}

// The script is written through write_installer so it gets owner execute permission. Arguments
// with quotes, shell syntax and an empty one come back one per line exactly as given, so they are
// passed item by item, not split from the joined parameters string. An absent file makes
// start_installer report false.
TEST(StartInstaller, StartsTheFileWithItsArgumentsAsAList) {
    ScratchDir temp;
    const fs::path dir = temp.path() / "bin";
    ASSERT_EQ(create_private_directory(dir), std::error_code());
    auto written = write_installer(bytes_of(kRecorderScript), false, dir, "Ovra", "1.4.0");
    ASSERT_TRUE(written);
    InstallerStart start;
    start.file = written->path;
    start.arguments = {"/P", "\"C:\\My Folder\\\\\"", "a;b $(x) `y`", ""};
    start.parameters = join_parameters(start.arguments);
    EXPECT_TRUE(start_installer(start));
    EXPECT_EQ(wait_for_file(temp.path() / "argv.txt"),
              "/P\n\"C:\\My Folder\\\\\"\na;b $(x) `y`\n\n");

    start.file = temp.path() / "absent.exe";
    EXPECT_FALSE(start_installer(start));
}

// The installer gets the environment the process started with: a variable
// set since is not passed on, and one changed since has its first value.
TEST(StartInstaller, PassesOnTheStartEnvironmentNotLaterChanges) {
    ScratchDir temp;
    const fs::path dir = temp.path() / "bin";
    ASSERT_EQ(create_private_directory(dir), std::error_code());
    const std::string script =
        "#!/bin/sh\n"
        "out=\"$(dirname \"$0\")/../env.txt\"\n"
        "/usr/bin/env > \"$out.tmp\"\n"
        "mv \"$out.tmp\" \"$out\"\n";
    auto written = write_installer(bytes_of(script), false, dir, "Ovra", "1.4.0");
    ASSERT_TRUE(written);
    // The PATH from before the change is kept to compare against and to restore.
    const std::string start_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ASSERT_EQ(::setenv("OVRA_SET_AFTER_START", "1", 1), 0);
    ASSERT_EQ(::setenv("PATH", "/changed-after-start", 1), 0);
    InstallerStart start;
    start.file = written->path;
    // Started while both changes are in place; the environment is restored right after, before any
    // assertion can end the test early.
    const bool started = start_installer(start);
    ::unsetenv("OVRA_SET_AFTER_START");
    ::setenv("PATH", start_path.c_str(), 1);
    ASSERT_TRUE(started);
    // A leading newline lets the first variable match the "\nNAME=" searches too.
    const std::string seen = "\n" + wait_for_file(temp.path() / "env.txt");
    EXPECT_EQ(seen.find("\nOVRA_SET_AFTER_START="), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nPATH=" + start_path + "\n"), std::string::npos) << seen;
}

// run_installer ends the process with 0 after a successful start, so the _Exit(3) after it is
// reached only if it returns. It runs in a child whose TMPDIR points the update directory at temp;
// the cleanup callback leaves a marker showing it ran before the exit, and the archived script
// records the arguments it got.
TEST(RunInstallerDeathTest, StartsTheArchivedInstallerAndEndsWithZero) {
    ScratchDir temp;
    const std::string release = make_zip({{"readme.txt", "r"}, {"setup.exe", kRecorderScript}});
    const fs::path marker = temp.path() / "cleanup-ran";
    auto run = [&] {
        ::setenv("TMPDIR", temp.path().c_str(), 1);
        AvailableUpdate update = sample_update();
        update.args = {"/opt/ovra/ovra-desktop", "--minimized"};
        update.cleanup = [&] { testing::write_file(marker, "yes"); };
        const UpdateError result = run_installer(bytes_of(release), update);
        std::fprintf(stderr, "returned: %s\n", result.message.c_str());
        std::_Exit(3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(wait_for_file(temp.path() / "argv.txt"), "/P\n/R\n/UPDATE\n/ARGS\n--minimized\n");
}

// "MZ not really" classifies as NSIS and is written as an executable, but the system cannot run
// it; run_installer still ends the child with 0.
TEST(RunInstallerDeathTest, EndsWithZeroWhenTheSystemRefusesTheStart) {
    ScratchDir temp;
    auto run = [&] {
        ::setenv("TMPDIR", temp.path().c_str(), 1);
        // Not a program this system can start.
        (void)run_installer(bytes_of("MZ not really"), sample_update());
        std::_Exit(3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    // The directory and the installer stay for the installer's own use.
    const auto names = names_in(temp.path());
    // One update directory remains, holding only the installer file.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names_in(temp.path() / names[0]),
              std::vector<std::string>{"Ovra-1.4.0-installer.exe"});
}

// A release that is neither archive nor installer comes back as an Archive failure; the process
// goes on and the cleanup callback is not called.
TEST(RunInstaller, ReturnsTheFailureWithoutEndingTheProcess) {
    ScratchDir temp;
    testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
    bool cleaned = false;
    AvailableUpdate update = sample_update();
    update.cleanup = [&] { cleaned = true; };
    const UpdateError result = run_installer(bytes_of("not an installer"), update);
    EXPECT_EQ(result.kind, UpdateErrorKind::Archive);
    EXPECT_EQ(result.message, "invalid updater binary format");
    EXPECT_FALSE(cleaned);
}

}  // namespace
}  // namespace ovra::updater
