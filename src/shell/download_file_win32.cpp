/*
 * Gives the Windows forms of the download file steps. The partial file is created with CREATE_NEW
 * and the hidden attribute. Placing it moves the file, without MOVEFILE_REPLACE_EXISTING, through
 * the numbered names until one is free. Paths travel as UTF-8 strings and become wide paths
 * through u8string, so names outside ASCII survive the round trip.
 */
#include <windows.h>

#include <filesystem>

#include "shell/download_file.hpp"
#include "shell/download_name.hpp"

namespace ovra::shell {
namespace {

std::string last_error_text(const std::string& what) {
    // Gives only the numeric system code, not the system's message for it.
    return what + ": system error " + std::to_string(GetLastError());
}

std::filesystem::path utf8_path(const std::string& text) {
    // Copying the bytes into a u8string makes filesystem::path read them as UTF-8 rather than in
    // the active code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

Result<std::string, std::string> create_partial_download(const std::string& folder) {
    // The search ends after a hundred clashes with randomly chosen hidden names.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path = utf8_path(folder) / partial_download_name();
        // CREATE_NEW fails on an existing name: the file is ours alone.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return path_utf8(path);
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return fail(last_error_text("cannot create " + path_utf8(path)));
        }
    }
    return fail(std::string("no free name for a download in ") + folder);
}

Result<std::string, std::string> place_download(const std::string& folder,
                                                const std::string& partial,
                                                const std::string& name) {
    const std::filesystem::path from = utf8_path(partial);
    for (unsigned n = 0; n <= kMaxFileNumber; ++n) {
        const std::string candidate = numbered_file_name(name, n);
        const std::filesystem::path target = utf8_path(folder) / utf8_path(candidate);
        // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
        if (MoveFileExW(from.c_str(), target.c_str(), 0)) {
            // Clears the hidden attribute set at creation once the file has its real name. A
            // failure here is ignored, and the name is still returned.
            SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
            return candidate;
        }
        const DWORD error = GetLastError();
        // Only a name that is already taken moves on to the next number. For example, if
        // report.pdf is taken, report (1).pdf is tried next.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            return fail(last_error_text("cannot name " + path_utf8(target)));
        }
    }
    return fail("no free name for " + name + " in " + folder);
}

}  // namespace ovra::shell
