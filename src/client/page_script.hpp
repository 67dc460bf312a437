// The script added to the main frame of every page of every client window.
#pragma once

#include <string_view>

namespace ovra {

extern const std::string_view PAGE_SCRIPT;

}  // namespace ovra
