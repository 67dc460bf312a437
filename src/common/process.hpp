// What the running process knows about itself, and how it starts a copy of
// itself, behind one seam: process_posix.cpp and process_win32.cpp hold the
// two systems' forms; CMake picks one by platform.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/result.hpp"

namespace ovra {

// The process's own command line, program first, as UTF-8 text.
std::vector<std::string> current_program_arguments();

// The running program's file, from the system rather than from argv[0], so
// that a changed PATH or working directory cannot point elsewhere.
Result<std::filesystem::path, std::error_code> current_executable_path();

// Starts the running program again, with its own arguments, and does not wait
// for it. Fails with the system's error when nothing was started.
Result<void, std::error_code> start_copy_of_current_program();

}  // namespace ovra
