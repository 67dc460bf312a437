// The new-window hook of every client window.
#pragma once

#include "shell/shell.hpp"

namespace ovra {

// Product addresses open as further client windows, others go to the system;
// the web view's own pop-up is always refused.
shell::NewWindowDecision handle_new_window_request(const shell::AppHandle& app,
                                                   const url::Url& address,
                                                   const shell::WindowFeatures& features);

}  // namespace ovra
