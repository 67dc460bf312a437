#include "common/process.hpp"

#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "common/start_environment.hpp"

namespace ovra {
namespace {

constexpr const char* kOwnExecutable = "/proc/self/exe";

}  // namespace

std::vector<std::string> current_program_arguments() {
    // The kernel's copy holds every argument followed by a NUL.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

Result<std::filesystem::path, std::error_code> current_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink(kOwnExecutable, error);
    if (error) return fail(error);
    return path;
}

Result<void, std::error_code> start_copy_of_current_program() {
    std::vector<std::string> copy = current_program_arguments();
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The link names this very file even if its path has been replaced since.
    // The copy decides its own render path and the like, from the same start.
    if (int rc = posix_spawn(&pid, kOwnExecutable, nullptr, nullptr, argv.data(),
                             start_environment_block());
        rc != 0)
        return fail(std::error_code(rc, std::generic_category()));
    return Ok{};
}

}  // namespace ovra
