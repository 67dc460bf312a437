// Installer start: what a verified release is (a zip archive, an NSIS
// installer or an MSI package), where it is written, the installer's command
// line, and the hand-off to the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "updater/installer_command_line.hpp"
#include "updater/settings.hpp"
#include "updater/system_start.hpp"
#include "updater/update_error.hpp"

namespace ovra::updater {

struct AvailableUpdate;

inline constexpr const char* kInvalidBinaryFormatText = "invalid updater binary format";
inline constexpr const char* kBinaryNotFoundText =
    "binary for the current target not found in the archive";

enum class ReleaseKind { Zip, Nsis, Msi };

// Classifies a release by its first bytes; nullopt for none of the three kinds.
std::optional<ReleaseKind> classify_release(std::span<const std::uint8_t> release);

// Creates "{product}-{version}-updater-" followed by six random characters of
// A-Z, a-z and 0-9 in `parent`: a new directory (never one that exists) that
// only the current user may enter.
Result<std::filesystem::path, UpdateError> create_update_directory(
    const std::filesystem::path& parent, std::string_view product, std::string_view version);

// The path inside the unpack directory that an archive entry's name gives, or
// nullopt when the name could reach outside it (absolute, a drive, "..").
// An empty path means the entry names the directory itself.
std::optional<std::filesystem::path> archive_entry_path(std::string_view name);

// True when Windows cannot hold a file or folder of this name: a device name
// (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without extension, in any
// case) or a name that ends in a dot or a blank, which Windows drops.
bool is_reserved_windows_name(std::string_view part);

// What a zip release may unpack to. The signature vouches for the archive's
// content, not for its size: a slip at packaging time (or a compression ratio
// of a thousand to one) must not fill the disk. One entry may be as large as
// a release that is itself an installer (the download's bound, 1 GiB); the
// archive twice that in all, room for an installer and what ships beside it.
struct UnpackLimits {
    std::uint64_t entry_bytes = std::uint64_t{1} << 30;
    std::uint64_t total_bytes = std::uint64_t{2} << 30;
};

// Unpacks every entry of a zip archive into `directory`. Entries that would
// land outside it, names that Windows reserves, and links, are refused with an
// error, and so is an archive whose entries, as announced or as they unpack,
// exceed `limits`; what was written before the refusal stays for the caller to
// remove.
Result<void, UpdateError> unpack_zip(std::span<const std::uint8_t> archive,
                                     const std::filesystem::path& directory,
                                     const UnpackLimits& limits = {});

struct InstallerFile {
    std::filesystem::path path;
    bool msi = false;  // else an NSIS installer
};

// The first top-level regular file of `directory`, in the system's listing
// order, whose extension is "exe" or "msi".
Result<InstallerFile, UpdateError> find_installer(const std::filesystem::path& directory);

// Writes a release that is itself an installer into `directory` as
// "{product}-{version}-installer.exe" or ".msi".
Result<InstallerFile, UpdateError> write_installer(std::span<const std::uint8_t> release, bool msi,
                                                   const std::filesystem::path& directory,
                                                   std::string_view product,
                                                   std::string_view version);

// A release that is itself an installer, written into a new update directory
// under a temporary name while it downloaded (see InstallerStaging).
struct StagedInstaller {
    std::filesystem::path directory;
    std::filesystem::path file;
    bool msi = false;
};

// Writes a downloading release to the disk as its bytes arrive, when its first
// bytes show an installer (an archive is unpacked from memory once verified),
// so that the write overlaps the transfer. The file keeps a temporary name in
// an owner-only update directory and is started only after the signature
// holds. Any failure here only ends the staging: the verified release is then
// written as if there had been none, and that write reports the failure.
// What is still staged at destruction is removed.
class InstallerStaging {
  public:
    InstallerStaging(std::filesystem::path temp_parent, std::string product, std::string version);
    ~InstallerStaging();
    InstallerStaging(const InstallerStaging&) = delete;
    InstallerStaging& operator=(const InstallerStaging&) = delete;

    // The release's bytes, each once and in order.
    void write(std::span<const std::uint8_t> bytes);
    // Closes the file and hands it over, when all `size` bytes of the release
    // reached it; else removes what was written.
    std::optional<StagedInstaller> finish(std::uint64_t size);

  private:
    void start();
    void discard();

    enum class State { Undecided, Writing, Off };
    std::filesystem::path temp_parent_;
    std::string product_, version_;
    State state_ = State::Undecided;
    std::array<std::uint8_t, 8> head_{};  // enough to classify a release
    std::size_t head_size_ = 0;
    std::FILE* file_ = nullptr;
    StagedInstaller staged_;
    std::uint64_t written_ = 0;
};

// Removes a directory made by create_update_directory with everything in it,
// but only when its name carries that function's prefix: a wrong path must
// never empty anything else.
void remove_update_directory(const std::filesystem::path& directory, std::string_view product,
                             std::string_view version);

// Everything up to the system start: classify, write or unpack, command line.
// A staged installer (the verified release's own bytes) takes the place of
// the write. On failure the new directory is removed again.
Result<InstallerStart, UpdateError> prepare_installer(std::span<const std::uint8_t> release,
                                                      const AvailableUpdate& update,
                                                      const std::filesystem::path& temp_parent,
                                                      std::optional<StagedInstaller> staged = {});

// Prepares the installer in the system's temporary directory, runs the
// clean-up hook, has the system start the installer and ends the process with
// exit code 0 whether or not the start succeeded. Returns only on failure.
[[nodiscard]] UpdateError run_installer(std::span<const std::uint8_t> release,
                                        const AvailableUpdate& update,
                                        std::optional<StagedInstaller> staged = {});

}  // namespace ovra::updater
