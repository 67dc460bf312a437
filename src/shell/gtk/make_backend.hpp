// The GTK4 + WebKitGTK backend as the program's entry makes it. Free of
// toolkit headers, so that the entry includes none.
#pragma once

#include <memory>

#include "shell/backend.hpp"

namespace ovra::shell::gtk {

std::unique_ptr<Backend> make_backend();

}  // namespace ovra::shell::gtk
