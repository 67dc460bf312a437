// Helpers shared by the install-step tests: a scratch directory, child
// processes without a shell, small file helpers, zip archives, the HTTPS test
// server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/https_server.hpp"

namespace ovra::updater::testing {

// A fresh directory under the system's temporary folder, removed with its contents.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs a program (looked up in PATH) with its arguments, output discarded;
// returns its exit status, or -1 when it could not be started.
int run_program(const std::vector<std::string>& argv);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// The names in `directory`, in the system's listing order.
std::vector<std::string> names_in(const std::filesystem::path& directory);

struct ZipEntry {
    std::string name;  // a trailing "/" makes a folder (its content is not used)
    std::string content;
    bool symlink = false;
};

// A real archive written by libzip, as bytes.
std::string make_zip(const std::vector<ZipEntry>& entries);

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The shared HTTPS test server; `HttpsServer(root)` also serves root/files under /files/.
using ovra::testing::HttpsServer;

std::string base64_encode(const std::string& bytes);
std::vector<std::uint8_t> bytes_of(const std::string& text);

}  // namespace ovra::updater::testing
