// Stand-in for the Windows start: the installer file is started directly with
// its arguments as a list, with no shell in between.
#ifndef _WIN32

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/start_environment.hpp"
#include "updater/system_start.hpp"

namespace ovra::updater {

std::error_code create_private_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), S_IRWXU) != 0) return {errno, std::generic_category()};
    return {};
}

std::FILE* create_private_file(const std::filesystem::path& path, std::error_code& error) {
    // Owner read, write and execute: the file may be the installer that is started.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU);
    if (fd < 0) {
        error = {errno, std::generic_category()};
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = {errno, std::generic_category()};
        ::close(fd);
        return nullptr;
    }
    error.clear();
    return file;
}

std::optional<std::string> system_root_directory() {
    const char* value = std::getenv("SYSTEMROOT");
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool start_installer(const InstallerStart& start) {
    std::string file = start.file.string();
    std::vector<char*> argv;
    argv.reserve(start.arguments.size() + 2);
    argv.push_back(file.data());
    for (const auto& argument : start.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Not the variables the client set for itself since it started.
    return ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(),
                         start_environment_block()) == 0;
}

}  // namespace ovra::updater

#endif  // !_WIN32
