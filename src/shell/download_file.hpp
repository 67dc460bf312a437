// How a download reaches its folder without touching anyone's file: its bytes
// go to a file of its own under a hidden name, and only the complete file is
// given its name, one that no file holds. download_file_posix.cpp and
// download_file_win32.cpp hold the two systems' forms.
#pragma once

#include <string>

#include "common/result.hpp"

namespace ovra::shell {

// A new, empty file in `folder`, created exclusively under a hidden name that
// no other file held, to receive a download's bytes. Its full path.
Result<std::string, std::string> create_partial_download(const std::string& folder);

// Gives the complete file `partial` (a path in `folder`) the name `name`, or
// the first numbered form of it (numbered_file_name) that no file holds, and
// returns the name it took. An existing file is never replaced or removed: a
// name that another program takes meanwhile is passed over. On failure the
// partial file is left for the caller.
Result<std::string, std::string> place_download(const std::string& folder,
                                                const std::string& partial,
                                                const std::string& name);

}  // namespace ovra::shell
