// A stand-in for the restarted client: writes the argument vector that the
// Windows command-line parser gives it to the file named by OVRA_ARGV_OUT,
// one argument per line as hexadecimal UTF-8, so that blanks, tabs, quotes
// and empty arguments stay visible.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// shellapi.h needs the declarations of windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>

int wmain() {
    wchar_t out[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"OVRA_ARGV_OUT", out, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return 3;
    std::string text;
    // argv[0] is the program itself; only what was passed on matters.
    for (int i = 1; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), size, nullptr, nullptr);
        static const char digits[] = "0123456789abcdef";
        for (const unsigned char c : utf8) {
            text += digits[c >> 4];
            text += digits[c & 15];
        }
        text += '\n';
    }
    LocalFree(argv);
    // Written under another name first: the reader waits for the final name.
    const std::wstring partial = std::wstring(out) + L".part";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (file == nullptr) return 4;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) return 5;
    return MoveFileExW(partial.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
