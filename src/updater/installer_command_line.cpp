#include "updater/installer_command_line.hpp"

#include <utility>

namespace ovra::updater {
namespace fs = std::filesystem;
namespace {

std::string path_text(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// Quoting by the rules of the Windows command-line parser: backslashes count
// only before a double quote, so those (and the ones before the closing quote)
// are doubled.
std::string escape_nsis_argument(std::string_view argument) {
    const bool quote = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    out.reserve(argument.size() + 2);
    if (quote) out += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // n backslashes before a quote become 2n + 1.
            out.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    if (quote) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

// The argument travels inside LAUNCHAPPARGS="...", where msiexec reads a
// doubled double quote as one literal quote; the value it hands on is then
// read by the restarted client's command-line parser.
std::string escape_msi_argument(std::string_view argument) {
    if (argument.empty()) return "\"\"\"\"";
    // NOTE: a tab separates arguments as a blank does; a double quote of the
    // argument is written as a backslash and a quote, as in the NSIS escaping
    // (a doubled quote inside quotes also ends the quoted part for that
    // parser, so the next argument would run into this one); and backslashes
    // before a double quote are doubled, or the parser would halve them.
    if (argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
    std::string escaped;
    escaped.reserve(argument.size() + 8);
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '"') {
            // n backslashes and a quote become 2n + 1 and the quote, doubled for msiexec.
            escaped.append(backslashes + 1, '\\');
            escaped += "\"\"";
            backslashes = 0;
            continue;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        escaped += c;
    }
    escaped.append(backslashes, '\\');
    const auto equals = escaped.find('=');
    if (escaped.front() == '-' && equals != std::string::npos) {
        return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
    }
    return "\"\"" + escaped + "\"\"";
}

std::vector<std::string> nsis_arguments(InstallMode mode,
                                        const std::vector<std::string>& program_args,
                                        const std::vector<std::string>& installer_args) {
    std::vector<std::string> arguments;
    switch (mode) {
        case InstallMode::Passive:
            arguments = {"/P", "/R"};
            break;
        case InstallMode::Quiet:
            arguments = {"/S", "/R"};
            break;
        case InstallMode::BasicUi:
            break;
    }
    arguments.push_back("/UPDATE");
    arguments.push_back("/ARGS");
    for (const auto& argument : program_args) arguments.push_back(escape_nsis_argument(argument));
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    return arguments;
}

std::vector<std::string> msi_arguments(InstallMode mode, const fs::path& package,
                                       const std::vector<std::string>& program_args,
                                       const std::vector<std::string>& installer_args) {
    // Built by appending: GCC 12 reports a false -Wrestrict on `"\"" + temporary` at -O3.
    std::string quoted_package = "\"";
    quoted_package += path_text(package);
    quoted_package += '"';
    std::vector<std::string> arguments = {"/i", std::move(quoted_package)};
    switch (mode) {
        case InstallMode::Passive:
            arguments.push_back("/passive");
            break;
        case InstallMode::Quiet:
            arguments.push_back("/quiet");
            break;
        case InstallMode::BasicUi:
            arguments.push_back("/qb+");
            break;
    }
    arguments.push_back("/promptrestart");
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    arguments.push_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> launch_args;
    for (const auto& argument : program_args) launch_args.push_back(escape_msi_argument(argument));
    arguments.push_back("LAUNCHAPPARGS=\"" + join_parameters(launch_args) + "\"");
    return arguments;
}

std::string join_parameters(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i != 0) text += ' ';
        text += arguments[i];
    }
    return text;
}

fs::path msiexec_path(const std::optional<std::string>& system_root) {
    if (!system_root) return fs::path("msiexec.exe");
    const std::string text = *system_root + "\\System32\\msiexec.exe";
    return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace ovra::updater
