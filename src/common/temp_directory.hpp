// The system's temporary folder, as the client's own files (the installer's
// folder) must use it, even after the web view's processes were pointed at a
// folder of their own through TMPDIR.
#pragma once

#include <filesystem>
#include <system_error>

namespace ovra {

// Takes the temporary folder in force now as the system's for the rest of the
// process; called once, before TMPDIR is pointed elsewhere. Later calls keep
// the first answer.
void keep_system_temp_directory();

// The folder that keep_system_temp_directory() kept, or, without such a call,
// std::filesystem::temp_directory_path() as it answers now.
std::filesystem::path system_temp_directory(std::error_code& error);

}  // namespace ovra
