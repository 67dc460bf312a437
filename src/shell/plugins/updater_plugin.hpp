// The updater plug-in's service to native code: the update checker made from
// the settings the plug-in read when the application was built.
#pragma once

#include "common/result.hpp"
#include "shell/shell.hpp"
#include "updater/checker.hpp"
#include "updater/update_error.hpp"

namespace ovra::shell {

// Fails when the updater plug-in is not registered, or with the checker's own
// failure texts (no endpoints, no program directory, architecture).
Result<updater::UpdateChecker, updater::UpdateError> get_update_checker(const AppHandle& app);

}  // namespace ovra::shell
