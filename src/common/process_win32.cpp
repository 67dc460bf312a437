#include "common/process.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace ovra {
namespace {

std::error_code last_error() {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::string to_utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::vector<std::string> current_program_arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list) return args;
    for (int i = 0; i < count; ++i) args.push_back(to_utf8(list[i]));
    LocalFree(list);
    return args;
}

Result<std::filesystem::path, std::error_code> current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail(last_error());
        // A full buffer means the name may have been cut: try a larger one.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

Result<void, std::error_code> start_copy_of_current_program() {
    auto executable = current_executable_path();
    if (!executable) return fail(executable.error());
    // The process's own command line already holds its arguments in the form
    // that the new process's parser reads back, so it is passed on unchanged.
    std::wstring command_line = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(executable->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process))
        return fail(last_error());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return Ok{};
}

}  // namespace ovra
