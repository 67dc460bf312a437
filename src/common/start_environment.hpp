// The environment the process was started with. The client sets variables
// for itself and for the toolkit's own helper processes (GTK's renderer,
// say); the programs it starts (the user's default programs, the installer,
// a copy of itself) must not inherit them, so they get this one instead.
//
// POSIX only: the Windows build changes no variable of its own, and the
// programs it starts inherit the process's environment as it is.
#pragma once

#include <string>
#include <vector>

namespace ovra {

// "NAME=value" entries as they were when the program was loaded, before any
// code of its own ran.
const std::vector<std::string>& start_environment();

// The same entries as a null-terminated array for posix_spawn and exec;
// valid for the life of the process.
char* const* start_environment_block();

}  // namespace ovra
