#include "updater/installer.hpp"

#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "common/ascii.hpp"
#include "common/temp_directory.hpp"
#include "net/http_client.hpp"
#include "updater/checker.hpp"
#include "updater/download.hpp"

namespace ovra::updater {
namespace fs = std::filesystem;
namespace {

// Writing the installer out failed: the system's own text.
UpdateError os_error(const std::error_code& code) {
    return UpdateError{UpdateErrorKind::Install, code.message()};
}

// The release's content: its kind, its zip archive or the entries in it.
UpdateError archive_error(std::string text) {
    return UpdateError{UpdateErrorKind::Archive, std::move(text)};
}

std::string path_text(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool starts_with_bytes(std::span<const std::uint8_t> data, std::string_view prefix) {
    if (data.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), data.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

using namespace std::string_view_literals;

constexpr std::size_t kRandomPartLength = 6;

std::string update_directory_prefix(std::string_view product, std::string_view version) {
    return std::string(product) + "-" + std::string(version) + "-updater-";
}

// Writes `size` bytes to a file opened by create_private_file and closes it.
std::error_code write_and_close(std::FILE* file, const void* data, std::size_t size) {
    std::error_code error;
    if (size != 0 && std::fwrite(data, 1, size, file) != size) {
        error = {errno != 0 ? errno : EIO, std::generic_category()};
    }
    if (std::fclose(file) != 0 && !error) {
        error = {errno != 0 ? errno : EIO, std::generic_category()};
    }
    return error;
}

// A directory inside the fresh unpack directory. Only this code writes there
// (the directory is owner-only and new), so anything already at `path` is a
// directory made for an earlier entry.
std::error_code ensure_directory(const fs::path& path) {
    std::error_code error = create_private_directory(path);
    if (error == std::errc::file_exists) {
        std::error_code status_error;
        if (fs::is_directory(fs::symlink_status(path, status_error))) return {};
    }
    return error;
}

std::error_code ensure_directories(const fs::path& root, const fs::path& relative) {
    fs::path current = root;
    for (const auto& part : relative) {
        current /= part;
        if (auto error = ensure_directory(current)) return error;
    }
    return {};
}

struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

constexpr std::uint32_t kUnixFileTypeMask = 0170000;
constexpr std::uint32_t kUnixSymlink = 0120000;

static_assert(UnpackLimits{}.entry_bytes == kMaxReleaseBytes);

UpdateError entry_too_large(std::string_view name, const UnpackLimits& limits) {
    return archive_error("archive entry `" + std::string(name) + "` unpacks to more than " +
                         net::byte_size_text(limits.entry_bytes));
}

UpdateError archive_too_large(const UnpackLimits& limits) {
    return archive_error("the archive unpacks to more than " +
                         net::byte_size_text(limits.total_bytes) + " in all");
}

// The sizes the central directory announces, checked before anything is
// written. They are not trusted beyond that: the archive reader unpacks a
// deflated entry past its announced size without complaint, so the writer
// counts what it writes as well.
Result<void, UpdateError> check_announced_sizes(zip_t* archive, zip_int64_t count,
                                                const UnpackLimits& limits) {
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            return fail(archive_error(zip_strerror(archive)));
        if ((stat.valid & ZIP_STAT_SIZE) == 0) continue;
        const char* name = (stat.valid & ZIP_STAT_NAME) != 0 ? stat.name : "";
        if (stat.size > limits.entry_bytes) return fail(entry_too_large(name, limits));
        if (stat.size > limits.total_bytes - total) return fail(archive_too_large(limits));
        total += stat.size;
    }
    return Ok{};
}

bool is_link_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    // Unix archivers keep st_mode in the upper 16 bits of the external attributes.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymlink;
}

}  // namespace

std::optional<ReleaseKind> classify_release(std::span<const std::uint8_t> release) {
    if (starts_with_bytes(release, "PK\x03\x04"sv) || starts_with_bytes(release, "PK\x05\x06"sv) ||
        starts_with_bytes(release, "PK\x07\x08"sv) ||
        starts_with_bytes(release, "PK00PK\x03\x04"sv)) {
        return ReleaseKind::Zip;
    }
    if (starts_with_bytes(release, "MZ"sv)) return ReleaseKind::Nsis;
    if (starts_with_bytes(release, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return ReleaseKind::Msi;
    return std::nullopt;
}

Result<fs::path, UpdateError> create_update_directory(const fs::path& parent,
                                                      std::string_view product,
                                                      std::string_view version) {
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (sodium_init() < 0) return fail(os_error(std::make_error_code(std::errc::io_error)));
    const std::string prefix = update_directory_prefix(product, version);
    // A taken name is not reused: another one is drawn, a few times at most.
    std::error_code error;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = prefix;
        for (std::size_t i = 0; i < kRandomPartLength; ++i) {
            name += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
        }
        const fs::path path = parent / name;
        error = create_private_directory(path);
        if (!error) return path;
        if (error != std::errc::file_exists) break;
    }
    return fail(os_error(error));
}

void remove_update_directory(const fs::path& directory, std::string_view product,
                             std::string_view version) {
    const std::string prefix = update_directory_prefix(product, version);
    const std::string name = path_text(directory.filename());
    if (name.size() != prefix.size() + kRandomPartLength || !name.starts_with(prefix)) return;
    // Links inside are removed, never followed; a failure leaves litter, not harm.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

std::optional<fs::path> archive_entry_path(std::string_view name) {
    // Both separators count, so that a name cannot climb out on either system;
    // a colon would name a drive or an alternate data stream on Windows. The
    // system reads a path only up to a NUL byte, so "..\0x" would be "..".
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    if (name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
        return std::nullopt;
    fs::path result;
    while (!name.empty()) {
        const auto end = name.find_first_of("/\\");
        const std::string_view part = name.substr(0, end);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".")
            result /= fs::path(std::u8string(part.begin(), part.end()));
        if (end == std::string_view::npos) break;
        name.remove_prefix(end + 1);
    }
    return result;
}

// https://learn.microsoft.com/windows/win32/fileio/naming-a-file ("Naming
// Conventions"): the device names stay reserved after an extension ("NUL.txt"
// is NUL) and after trailing blanks; the superscript digits count as digits.
bool is_reserved_windows_name(std::string_view part) {
    if (part.empty()) return false;
    if (part.back() == '.' || part.back() == ' ') return true;
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper(stem);
    for (char& c : upper) c = ascii_upper(c);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
    const std::string_view number = std::string_view(upper).substr(3);
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

Result<void, UpdateError> unpack_zip(std::span<const std::uint8_t> archive,
                                     const fs::path& directory, const UnpackLimits& limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the release buffer in place; nothing is copied.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) {
        UpdateError failure = archive_error(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(std::move(failure));
    }
    std::unique_ptr<zip_t, ZipArchiveCloser> zip(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        UpdateError failure = archive_error(zip_error_strerror(&error));
        zip_source_free(source);
        zip_error_fini(&error);
        return fail(std::move(failure));
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    OVRA_RETURN_IF_ERROR(check_announced_sizes(zip.get(), count, limits));
    std::uint64_t total_written = 0;
    std::array<char, 64 * 1024> buffer{};
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw_name = zip_get_name(zip.get(), index, 0);
        if (raw_name == nullptr) return fail(archive_error(zip_strerror(zip.get())));
        const std::string_view name(raw_name);
        // NOTE: every entry is unpacked as it stands, except that it is written
        // only where its name keeps it inside the new directory, and never as a
        // link: the archive is signed, but a slip at packaging time must not
        // reach files elsewhere.
        const auto relative = archive_entry_path(name);
        if (!relative) {
            return fail(archive_error("archive entry `" + std::string(name) +
                                      "` would be unpacked outside the update directory"));
        }
        // The release is for Windows: a name it cannot hold would fail there, or
        // open a device, so it is refused on every system alike.
        for (const auto& part : *relative) {
            if (is_reserved_windows_name(path_text(part))) {
                return fail(archive_error("archive entry `" + std::string(name) +
                                          "` has a name that Windows reserves"));
            }
        }
        if (is_link_entry(zip.get(), index)) {
            return fail(archive_error("archive entry `" + std::string(name) +
                                      "` is a link, which is not unpacked"));
        }
        if (relative->empty()) continue;

        const bool is_directory = name.back() == '/' || name.back() == '\\';
        const fs::path parent_part = is_directory ? *relative : relative->parent_path();
        if (auto failure = ensure_directories(directory, parent_part))
            return fail(os_error(failure));
        if (is_directory) continue;

        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(zip.get(), index, 0));
        if (!entry) return fail(archive_error(zip_strerror(zip.get())));
        std::error_code open_error;
        std::FILE* out = create_private_file(directory / *relative, open_error);
        if (out == nullptr) return fail(os_error(open_error));
        std::error_code write_error;
        std::uint64_t entry_written = 0;
        for (;;) {
            const zip_int64_t read = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (read < 0) {
                std::fclose(out);
                return fail(archive_error(zip_error_strerror(zip_file_get_error(entry.get()))));
            }
            if (read == 0) break;
            // Counted before the write, so that no byte past a bound reaches the disk.
            const auto length = static_cast<std::uint64_t>(read);
            if (length > limits.entry_bytes - entry_written) {
                std::fclose(out);
                return fail(entry_too_large(name, limits));
            }
            if (length > limits.total_bytes - total_written) {
                std::fclose(out);
                return fail(archive_too_large(limits));
            }
            entry_written += length;
            total_written += length;
            if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(read), out) !=
                static_cast<std::size_t>(read)) {
                write_error = {errno != 0 ? errno : EIO, std::generic_category()};
                break;
            }
        }
        if (std::fclose(out) != 0 && !write_error) {
            write_error = {errno != 0 ? errno : EIO, std::generic_category()};
        }
        if (write_error) return fail(os_error(write_error));
    }
    return Ok{};
}

Result<InstallerFile, UpdateError> find_installer(const fs::path& directory) {
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return fail(os_error(error));
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        // A folder (or anything else) that merely carries the extension is
        // not an installer.
        std::error_code status_error;
        if (!fs::is_regular_file(it->symlink_status(status_error))) continue;
        const auto extension = it->path().extension();
        if (extension == ".exe") return InstallerFile{it->path(), false};
        if (extension == ".msi") return InstallerFile{it->path(), true};
    }
    if (error) return fail(os_error(error));
    return fail(archive_error(kBinaryNotFoundText));
}

namespace {

std::string installer_file_name(std::string_view product, std::string_view version, bool msi) {
    return std::string(product) + "-" + std::string(version) + "-installer" +
           (msi ? ".msi" : ".exe");
}

// The staged file under the installer's own name.
Result<InstallerFile, UpdateError> place_staged_installer(const StagedInstaller& staged,
                                                          std::string_view product,
                                                          std::string_view version) {
    const fs::path path = staged.directory / installer_file_name(product, version, staged.msi);
    std::error_code error;
    fs::rename(staged.file, path, error);
    if (error) return fail(os_error(error));
    return InstallerFile{path, staged.msi};
}

}  // namespace

Result<InstallerFile, UpdateError> write_installer(std::span<const std::uint8_t> release, bool msi,
                                                   const fs::path& directory,
                                                   std::string_view product,
                                                   std::string_view version) {
    const fs::path path = directory / installer_file_name(product, version, msi);
    std::error_code error;
    std::FILE* file = create_private_file(path, error);
    if (file == nullptr) return fail(os_error(error));
    if (auto failure = write_and_close(file, release.data(), release.size())) {
        return fail(os_error(failure));
    }
    return InstallerFile{path, msi};
}

}  // namespace ovra::updater

namespace ovra::updater {

InstallerStaging::InstallerStaging(fs::path temp_parent, std::string product, std::string version)
    : temp_parent_(std::move(temp_parent)),
      product_(std::move(product)),
      version_(std::move(version)) {}

InstallerStaging::~InstallerStaging() {
    discard();
}

void InstallerStaging::write(std::span<const std::uint8_t> bytes) {
    if (state_ == State::Undecided) {
        const std::size_t taken = std::min(bytes.size(), head_.size() - head_size_);
        std::copy_n(bytes.begin(), taken, head_.begin() + static_cast<std::ptrdiff_t>(head_size_));
        head_size_ += taken;
        bytes = bytes.subspan(taken);
        if (head_size_ < head_.size()) return;
        start();
    }
    if (state_ != State::Writing || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        discard();
        return;
    }
    written_ += bytes.size();
}

void InstallerStaging::start() {
    state_ = State::Off;
    const auto kind = classify_release(head_);
    if (!kind || *kind == ReleaseKind::Zip) return;
    auto directory = create_update_directory(temp_parent_, product_, version_);
    if (!directory) return;
    staged_.directory = *directory;
    staged_.msi = *kind == ReleaseKind::Msi;
    staged_.file =
        staged_.directory / (installer_file_name(product_, version_, staged_.msi) + ".part");
    std::error_code error;
    file_ = create_private_file(staged_.file, error);
    state_ = State::Writing;
    if (file_ == nullptr || std::fwrite(head_.data(), 1, head_.size(), file_) != head_.size()) {
        discard();
        return;
    }
    written_ = head_.size();
}

std::optional<StagedInstaller> InstallerStaging::finish(std::uint64_t size) {
    if (state_ != State::Writing || written_ != size) {
        discard();
        return std::nullopt;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        discard();
        return std::nullopt;
    }
    // The caller owns the directory from here on.
    state_ = State::Off;
    return std::move(staged_);
}

void InstallerStaging::discard() {
    if (state_ == State::Writing) {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        remove_update_directory(staged_.directory, product_, version_);
    }
    state_ = State::Off;
}

Result<InstallerStart, UpdateError> prepare_installer(std::span<const std::uint8_t> release,
                                                      const AvailableUpdate& update,
                                                      const fs::path& temp_parent,
                                                      std::optional<StagedInstaller> staged) {
    // What the release is, from its first bytes.
    const auto kind = classify_release(release);
    if (staged &&
        (!kind || *kind == ReleaseKind::Zip || staged->msi != (*kind == ReleaseKind::Msi))) {
        remove_update_directory(staged->directory, update.product_name, update.version);
        staged.reset();
    }
    if (!kind) return fail(archive_error(kInvalidBinaryFormatText));

    // A new directory, then the archive unpacked or the installer written there.
    auto directory =
        staged ? Result<fs::path, UpdateError>(staged->directory)
               : create_update_directory(temp_parent, update.product_name, update.version);
    OVRA_RETURN_IF_ERROR(directory);
    auto installer = [&]() -> Result<InstallerFile, UpdateError> {
        if (staged) return place_staged_installer(*staged, update.product_name, update.version);
        if (*kind != ReleaseKind::Zip) {
            return write_installer(release, *kind == ReleaseKind::Msi, *directory,
                                   update.product_name, update.version);
        }
        OVRA_RETURN_IF_ERROR(unpack_zip(release, *directory));
        return find_installer(*directory);
    }();
    if (!installer) {
        // NOTE: a failed release leaves nothing behind; only a started
        // installer keeps its directory.
        remove_update_directory(*directory, update.product_name, update.version);
        return fail(std::move(installer).error());
    }

    // The command line; the program's own path (the first argument) is not passed on.
    const std::vector<std::string> program_args =
        update.args.empty() ? std::vector<std::string>{}
                            : std::vector<std::string>(update.args.begin() + 1, update.args.end());
    const WindowsSettings& windows = update.settings.windows;
    InstallerStart start;
    if (installer->msi) {
        start.arguments = msi_arguments(windows.install_mode, installer->path, program_args,
                                        windows.installer_args);
        // The package is started through the system's msiexec.
        start.file = msiexec_path(system_root_directory());
    } else {
        start.arguments =
            nsis_arguments(windows.install_mode, program_args, windows.installer_args);
        start.file = installer->path;
    }
    start.parameters = join_parameters(start.arguments);
    return start;
}

UpdateError run_installer(std::span<const std::uint8_t> release, const AvailableUpdate& update,
                          std::optional<StagedInstaller> staged) {
    std::error_code error;
    const fs::path temp_parent = system_temp_directory(error);
    if (error) {
        if (staged) remove_update_directory(staged->directory, update.product_name, update.version);
        return os_error(error);
    }
    auto start = prepare_installer(release, update, temp_parent, std::move(staged));
    if (!start) return std::move(start).error();

    // The shell's clean-up, then the start, whose answer is not examined:
    // the process ends with 0 either way (a declined elevation prompt is
    // the user's choice, not a failure of the client). The temporary directory
    // stays for the installer.
    if (update.cleanup) update.cleanup();
    (void)start_installer(*start);
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace ovra::updater
