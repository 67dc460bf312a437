// The web view's temporary files in a folder of the client's own.
//
// WebKit's processes put their temporary files (among them a copy of every
// blob that a page hands to IndexedDB) into g_get_tmp_dir(), and WebKitGTK has
// no setting for that folder: only TMPDIR in the environment that its
// processes start with moves them. So the process points TMPDIR at a folder of
// its own under the client's cache folder before any of them starts, and
// removes that folder when its loop ends. Each running client holds a lock on
// its folder; a folder whose lock nobody holds was left by a client that did
// not end cleanly, and the next start removes it.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/temp_directory.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace ovra::shell::gtk {
namespace {

constexpr const char* kLockName = ".lock";

// An fd holding the lock of `folder`, or -1 when another process holds it.
int lock_folder(const std::filesystem::path& folder) {
    const std::string lock = (folder / kLockName).string();
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void remove_unheld_folders(const std::filesystem::path& parent) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
        const int fd = lock_folder(entry.path());
        if (fd < 0) continue;
        std::filesystem::remove_all(entry.path(), error);
        close(fd);
    }
}

}  // namespace

std::string use_own_temp_folder(const std::string& parent) {
    if (g_mkdir_with_parents(parent.c_str(), 0700) != 0) return "";
    remove_unheld_folders(parent);
    const std::string pattern = (std::filesystem::path(parent) / "run-XXXXXX").string();
    gchar* folder = g_strdup(pattern.c_str());
    if (!g_mkdtemp_full(folder, 0700)) {
        g_free(folder);
        return "";
    }
    // Held, never closed, until the process ends.
    if (lock_folder(folder) < 0) {
        g_rmdir(folder);
        g_free(folder);
        return "";
    }
    // The client's own files keep the system's folder (the installer's).
    keep_system_temp_directory();
    g_setenv("TMPDIR", folder, TRUE);
    std::string own = folder;
    g_free(folder);
    return own;
}

void remove_own_temp_folder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

}  // namespace ovra::shell::gtk
