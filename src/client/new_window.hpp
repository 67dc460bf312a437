// The new-window hook of every client window.
#pragma once

#include "shell/shell.hpp"

namespace ovra {

// Where an address that a page wants in a new window goes: a product address
// gets a further client window, anything else is offered to the system. Both
// the web view's requests and the client's command come here. Failures leave
// no trace.
void open_in_new_window(const shell::App& app, const url::Url& address);

// Product addresses open as further client windows, others go to the system;
// the web view's own pop-up is always refused. The hook holds its application
// weakly: the hook lives in the backend, which the application owns.
shell::NewWindowDecision handle_new_window_request(const shell::WeakAppHandle& app,
                                                   const url::Url& address,
                                                   const shell::WindowFeatures& features);

}  // namespace ovra
