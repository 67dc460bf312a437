// The installer's command line: the arguments for an NSIS installer or for
// msiexec with an MSI package, and how the client's own arguments are escaped
// so that they reach the restarted client unchanged. Kept apart from the
// archive and file work so that a Windows test program can hold it alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/settings.hpp"

namespace ovra::updater {

std::string escape_nsis_argument(std::string_view argument);
std::string escape_msi_argument(std::string_view argument);

// `program_args` are the client's own arguments after the program's path.
std::vector<std::string> nsis_arguments(InstallMode mode,
                                        const std::vector<std::string>& program_args,
                                        const std::vector<std::string>& installer_args);
std::vector<std::string> msi_arguments(InstallMode mode, const std::filesystem::path& package,
                                       const std::vector<std::string>& program_args,
                                       const std::vector<std::string>& installer_args);
std::string join_parameters(const std::vector<std::string>& arguments);

// "{SYSTEMROOT}\System32\msiexec.exe", or "msiexec.exe" alone without a usable SYSTEMROOT.
std::filesystem::path msiexec_path(const std::optional<std::string>& system_root);

}  // namespace ovra::updater
