// Unpacks arbitrary bytes as a zip release into a fresh directory and checks
// what landed on disk: nothing beside that directory, no links inside it, and
// nothing that others than the owner may open. The directory lives under one
// scratch root per process that is emptied after every input and removed at
// exit, so a run leaves no files behind (a crash leaves the root for a look).
#include <zip.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "updater/installer.hpp"

namespace {

namespace fs = std::filesystem;

fs::path& scratch_root() {
    static fs::path root;
    return root;
}

void remove_scratch_root() {
    std::error_code ignored;
    if (!scratch_root().empty()) fs::remove_all(scratch_root(), ignored);
}

[[noreturn]] void breach(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s (left in %s)\n", what, detail.c_str(), scratch_root().c_str());
    std::abort();
}

// Archives whose entries together claim more than this are skipped, so that a
// small input that inflates a great deal costs no disk and no time.
constexpr zip_uint64_t kUnpackedBudget = 4u << 20;
constexpr zip_int64_t kEntryBudget = 512;

bool within_budget(std::span<const std::uint8_t> archive) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_error_fini(&error);
    if (source == nullptr) return false;
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, nullptr);
    if (zip == nullptr) {
        zip_source_free(source);
        return true;  // unreadable: the updater must refuse it, which costs nothing
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    bool fits = count <= kEntryBudget;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; fits && i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
        if ((stat.valid & ZIP_STAT_SIZE) == 0) continue;
        total += stat.size;
        fits = stat.size <= kUnpackedBudget && total <= kUnpackedBudget;
    }
    zip_discard(zip);
    return fits;
}

void check_tree(const fs::path& directory) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(directory, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) breach("link unpacked", it->path().string());
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            breach("special file unpacked", it->path().string());
        struct stat info;
        if (::lstat(it->path().c_str(), &info) == 0 && (info.st_mode & 077) != 0)
            breach("unpacked entry open to others", it->path().string());
    }
    if (error) breach("unpacked tree unreadable", error.message());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "ovra-unpack-fuzz-XXXXXX").string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) {
        std::perror("scratch directory");
        std::exit(1);
    }
    scratch_root() = pattern;
    std::atexit(remove_scratch_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> archive(data, size);
    if (!within_budget(archive)) return 0;

    const fs::path directory = scratch_root() / "unpack";
    if (auto error = ovra::updater::create_private_directory(directory))
        breach("cannot create the unpack directory", error.message());
    (void)ovra::updater::unpack_zip(archive, directory);

    // Whether it succeeded or not, the unpack directory is all there is.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(scratch_root(), error)) {
        if (entry.path().filename() != "unpack")
            breach("written beside the unpack directory", entry.path().string());
    }
    if (error) breach("scratch root unreadable", error.message());
    check_tree(directory);

    fs::remove_all(directory, error);
    if (error) breach("cannot empty the unpack directory", error.message());
    return 0;
}
