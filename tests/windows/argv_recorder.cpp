// A stand-in for the restarted client: writes the argument vector that the
// client's own reading of its command line gives it to the file named by
// OVRA_ARGV_OUT, one argument per line as hexadecimal UTF-8, so that blanks,
// tabs, quotes and empty arguments stay visible.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/process.hpp"

int wmain() {
    wchar_t out[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"OVRA_ARGV_OUT", out, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    const std::vector<std::string> args = ovra::current_program_arguments();
    // Never empty when the command line could be read: it holds the program.
    if (args.empty()) return 3;
    std::string text;
    // args[0] is the program itself; only what was passed on matters.
    for (std::size_t i = 1; i < args.size(); ++i) {
        static const char digits[] = "0123456789abcdef";
        for (const unsigned char c : args[i]) {
            text += digits[c >> 4];
            text += digits[c & 15];
        }
        text += '\n';
    }
    // Written under another name first: the reader waits for the final name.
    const std::wstring partial = std::wstring(out) + L".part";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (file == nullptr) return 4;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) return 5;
    return MoveFileExW(partial.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
