// Runs the client's Windows installer start for real: argv_recorder.exe, which
// lies next to this program, stands in for the installer and for the client
// that the installer restarts. Each argument of the table is passed through
// the command line that the client builds, ShellExecuteW starts the recorder,
// and the argument vector that the Windows parser hands it must be the one
// the client meant.
//   NSIS: the installer itself is started with the parameters text.
//   MSI: msiexec reads LAUNCHAPPARGS="..." (a doubled double quote is one
//   quote) and the package starts the client with that value as its command
//   line, so the recorder is started with the value.
// Prints one line per case and exits with 1 when any argument changed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "updater/installer_command_line.hpp"
#include "updater/system_start.hpp"

namespace fs = std::filesystem;
using ovra::updater::InstallMode;
using Args = std::vector<std::string>;

namespace {

struct Case {
    const char* reason;
    std::string argument;
};

const Case kCases[] = {
    {"plain word", "word"},
    {"option", "--minimized"},
    {"path without blanks", "C:\\path\\file"},
    {"empty", ""},
    {"blank", "two words"},
    {"folder with a blank and a trailing backslash", "C:\\My Folder\\"},
    {"blank and two trailing backslashes", "a b\\\\"},
    {"slash", "/flag"},
    {"tab", "tab\there"},
    {"quote", "say\"hi"},
    {"backslash before a quote", "one\\\"quote"},
    {"two backslashes before a quote", "two\\\\\"quote"},
    {"quoted word after a blank", "a \"b\""},
    {"option with a value holding a blank", "-key=some value"},
    {"option with two equals signs", "-key=a=b c"},
    {"option with a value and no blank", "-k=v"},
    {"option with a quote in its value", "-k=a\"b"},
    {"name with equals sign and blank", "key=a b"},
    {"trailing backslash without blank", "C:\\dir\\"},
    {"non-ASCII", "Pasta \xC3\xA9 \xE6\x97\xA5"},
};

fs::path own_directory() {
    auto executable = ovra::current_executable_path();
    return executable ? executable->parent_path() : fs::path();
}

std::string unhex(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
        out += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Starts the recorder with `parameters` through the client's start; false
// when it never reported what it received.
bool run_recorder(const std::string& parameters, Args& received) {
    static int run = 0;
    const fs::path directory = own_directory();
    const fs::path out = directory / ("argv-" + std::to_string(++run) + ".txt");
    SetEnvironmentVariableW(L"OVRA_ARGV_OUT", out.c_str());
    ovra::updater::InstallerStart start;
    start.file = directory / "argv_recorder.exe";
    start.parameters = parameters;
    if (!ovra::updater::start_installer(start)) {
        std::printf("  ShellExecuteW refused the start\n");
        return false;
    }
    // The start does not wait for the program; the recorder renames its file
    // when done. The name can appear while the recorder's rename still holds
    // the file open without read sharing, so the open is retried as well.
    std::ifstream in;
    for (int i = 0; i < 3000; ++i) {
        in.open(out, std::ios::binary);
        if (in) break;
        in.clear();
        Sleep(20);
    }
    if (!in) {
        std::printf("  the recorder wrote nothing\n");
        return false;
    }
    received.clear();
    for (std::string line; std::getline(in, line);) received.push_back(unhex(line));
    return true;
}

// What msiexec makes of the last element, LAUNCHAPPARGS="...".
bool launch_args_value(const std::string& element, std::string& value) {
    const std::string prefix = "LAUNCHAPPARGS=\"";
    if (element.rfind(prefix, 0) != 0 || element.size() < prefix.size() + 1 ||
        element.back() != '"')
        return false;
    const std::string quoted = element.substr(prefix.size(), element.size() - prefix.size() - 1);
    value.clear();
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        value += quoted[i];
        if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') ++i;
    }
    return true;
}

std::string shown(const Args& args) {
    std::ostringstream text;
    text << '[';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i != 0) text << ", ";
        text << '<' << args[i] << '>';
    }
    text << ']';
    return text.str();
}

int failures = 0;

void check(const char* kind, const char* reason, const std::string& parameters,
           const Args& expected) {
    Args received;
    const bool ran = run_recorder(parameters, received);
    const bool same = ran && received == expected;
    if (!same) ++failures;
    std::printf("%s %s: %s\n", same ? "PASS" : "FAIL", kind, reason);
    if (!same) {
        std::printf("  parameters: %s\n  expected:   %s\n  received:   %s\n", parameters.c_str(),
                    shown(expected).c_str(), ran ? shown(received).c_str() : "(nothing)");
    }
    std::fflush(stdout);
}

void check_nsis(const char* reason, const Args& program_args) {
    const Args arguments = ovra::updater::nsis_arguments(InstallMode::Passive, program_args, {});
    Args expected = {"/P", "/R", "/UPDATE", "/ARGS"};
    expected.insert(expected.end(), program_args.begin(), program_args.end());
    check("nsis", reason, ovra::updater::join_parameters(arguments), expected);
}

void check_msi(const char* reason, const Args& program_args) {
    const Args arguments = ovra::updater::msi_arguments(
        InstallMode::Passive, "C:\\Temp\\Ovra-1.4.0-installer.msi", program_args, {});
    std::string value;
    if (!launch_args_value(arguments.back(), value)) {
        ++failures;
        std::printf("FAIL msi: %s\n  no LAUNCHAPPARGS element: %s\n", reason,
                    arguments.back().c_str());
        return;
    }
    check("msi", reason, value, program_args);
}

}  // namespace

int main() {
    for (const auto& c : kCases) check_nsis(c.reason, {c.argument});
    for (const auto& c : kCases) check_msi(c.reason, {c.argument});
    Args all;
    for (const auto& c : kCases) all.push_back(c.argument);
    check_nsis("every argument at once", all);
    check_msi("every argument at once", all);
    check_nsis("no argument", {});
    check_msi("no argument", {});
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
