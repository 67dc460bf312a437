// The Windows forms of the installer start's system services.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// shellapi.h needs the declarations of windows.h.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "updater/system_start.hpp"

namespace ovra::updater {
namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

}  // namespace

std::error_code create_private_directory(const std::filesystem::path& path) {
    // The user's temporary folder is the user's own; a new directory inherits its access list.
    if (CreateDirectoryW(path.c_str(), nullptr) == 0) {
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
    return {};
}

std::FILE* create_private_file(const std::filesystem::path& path, std::error_code& error) {
    // _O_EXCL: never an existing file (every C run time has it, unlike fopen's "x").
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = {errno, std::generic_category()};
        return nullptr;
    }
    std::FILE* file = _wfdopen(fd, L"wb");
    if (file == nullptr) {
        error = {errno, std::generic_category()};
        _close(fd);
        return nullptr;
    }
    error.clear();
    return file;
}

std::optional<std::string> system_root_directory() {
    const DWORD size = GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), size);
    if (written == 0 || written >= size) return std::nullopt;
    value.resize(written);
    // Unpaired surrogates are not valid text: the strict conversion refuses them.
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(),
                            static_cast<int>(value.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()),
                        text.data(), length, nullptr, nullptr);
    return text;
}

bool start_installer(const InstallerStart& start) {
    const std::wstring parameters = widen(start.parameters);
    const auto result =
        ShellExecuteW(nullptr, L"open", start.file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
    // ShellExecuteW reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace ovra::updater

#endif  // _WIN32
