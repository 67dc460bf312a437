// Every client window comes from here: unique labels and the same fixed settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/shell.hpp"

namespace ovra {

// Process-wide; only create_window touches it, once per call.
extern std::atomic<std::uint64_t> WINDOW_COUNTER;

inline constexpr double kWindowWidth = 1280;
inline constexpr double kWindowHeight = 800;

// "main" for 0, "window-<n>" otherwise.
std::string window_label(std::uint64_t n);

// `url` must be an absolute address (every caller passes one).
Result<shell::ClientWindow, shell::ShellError> create_window(const shell::App& app,
                                                             std::string_view url);

}  // namespace ovra
