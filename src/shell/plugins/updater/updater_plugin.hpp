// The updater plug-in: it reads the update settings when the application is
// built, and offers native code the update checker made from them. It lives in
// a library of its own so that the shell core does not carry the update
// facility (HTTP, signatures, archives) into every program that links it.
#pragma once

#include <memory>

#include "common/result.hpp"
#include "shell/shell.hpp"
#include "updater/checker.hpp"
#include "updater/update_error.hpp"

namespace ovra::shell {

std::unique_ptr<Plugin> updater_plugin();

// Fails when the updater plug-in is not registered, or with the checker's own
// failure texts (no endpoints, no program directory, architecture).
Result<updater::UpdateChecker, updater::UpdateError> get_update_checker(const AppHandle& app);

}  // namespace ovra::shell
