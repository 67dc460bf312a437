// The client's start-up and its set-up step.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "common/result.hpp"
#include "shell/shell.hpp"

namespace ovra {

inline constexpr std::size_t kDescriptionThreadStack = 8 * 1024 * 1024;  // 8 MiB
inline constexpr int kStartupFailureExitCode = 101;
// How long the update task waits after the main window opened before it asks
// for the update manifest.
inline constexpr std::chrono::milliseconds kUpdateCheckDelay{1000};

// Assembles the shell on `platform`, the backend that the program's entry
// made, and runs its event loop; never returns.
[[noreturn]] void run(std::unique_ptr<shell::Backend> platform);

// Run once by the shell when the event loop is ready: opens the main window,
// then starts the update task detached.
Result<void, shell::SetupError> setup(shell::App& app);

}  // namespace ovra
