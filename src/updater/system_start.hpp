// The system services that the installer start needs, behind one seam:
// system_start_win32.cpp holds the Windows forms, system_start_posix.cpp the
// forms this client is built and tested with elsewhere.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ovra::updater {

// What the system is asked to start.
struct InstallerStart {
    std::filesystem::path file;
    std::vector<std::string> arguments;  // the installer's command line, as a list
    std::string parameters;              // the same list joined by single blanks
};

// Creates `path` as a new directory that only the current user may enter.
// Fails (with std::errc::file_exists) when anything already exists there.
std::error_code create_private_directory(const std::filesystem::path& path);

// Creates `path` as a new file, owner-only, for writing; never opens an
// existing file or follows a link. Null on failure, with `error` set.
std::FILE* create_private_file(const std::filesystem::path& path, std::error_code& error);

// The system directory from the environment (SYSTEMROOT), when it is set and valid text.
std::optional<std::string> system_root_directory();

// Asks the system to start the installer, without waiting for it. True when
// the system accepted the start; callers need not look.
bool start_installer(const InstallerStart& start);

}  // namespace ovra::updater
