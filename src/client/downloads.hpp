// Which pages may save files, and what the user is told when one has arrived.
#pragma once

#include <string>
#include <utility>

#include "shell/shell.hpp"

namespace ovra {

// The name of a saved file whose own name is unusable.
inline constexpr std::string_view DOWNLOAD_FALLBACK_NAME = "arquivo";

// The desktop notification for a file that has arrived under `file_name`.
std::pair<std::string, std::string> download_arrived_notice(const std::string& file_name);

// The product's own pages (a window's top document) may save files.
shell::DownloadPolicy download_policy();

}  // namespace ovra
