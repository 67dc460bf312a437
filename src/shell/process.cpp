// Restarting the program: a fresh process from the same executable and
// arguments, then this one ends.
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/app_core.hpp"

extern char** environ;

namespace ovra::shell {
namespace {

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) args.push_back(current);
    return args;
}

}  // namespace

void AppHandle::restart_application() const {
    std::vector<std::string> args = own_arguments();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The executable is taken from /proc/self/exe, not from argv[0], so that a
    // changed PATH or working directory cannot start something else.
    pid_t pid = 0;
    posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
    end_process(0);
}

}  // namespace ovra::shell
