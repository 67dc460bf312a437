#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "shell/download_file.hpp"
#include "shell/download_name.hpp"

namespace ovra::shell {
namespace {

std::string system_error_text(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// The name `to` for the file `from`, only while no file has it: atomically
// where the file system can (RENAME_NOREPLACE), else by a hard link, which
// fails on an existing name just the same, and then dropping the old name.
int rename_without_replacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
}

}  // namespace

Result<std::string, std::string> create_partial_download(const std::string& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = (std::filesystem::path(folder) / partial_download_name()).string();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) return fail(system_error_text("cannot create " + path, errno));
    }
    return fail(std::string("no free name for a download in ") + folder);
}

Result<std::string, std::string> place_download(const std::string& folder,
                                                const std::string& partial,
                                                const std::string& name) {
    for (unsigned n = 0; n <= kMaxFileNumber; ++n) {
        const std::string candidate = numbered_file_name(name, n);
        const std::string target = (std::filesystem::path(folder) / candidate).string();
        const int error = rename_without_replacing(partial, target);
        if (error == 0) return candidate;
        if (error != EEXIST) return fail(system_error_text("cannot name " + target, error));
    }
    return fail("no free name for " + name + " in " + folder);
}

}  // namespace ovra::shell
