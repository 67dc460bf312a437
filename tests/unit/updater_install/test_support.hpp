// Helpers shared by the install-step tests: a scratch directory, child
// processes without a shell, small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// A real HTTPS server on the loopback interface (tests/unit/updater_install/
// https_server.py) with a certificate authority of its own, made at start.
class HttpsServer {
  public:
    // Serves the files of `root` under /files/; see the script for the other paths.
    explicit HttpsServer(const std::filesystem::path& root);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    bool running() const { return port_ != 0; }
    // "https://127.0.0.1:{port}" followed by `path`.
    std::string url(const std::string& path) const;
    // The PEM file of the server's certificate authority.
    std::string ca_file() const { return (root_ / "ca.pem").string(); }

  private:
    std::filesystem::path root_;
    int pid_ = -1;
    int port_ = 0;
};

std::string base64_encode(const std::string& bytes);
std::vector<std::uint8_t> bytes_of(const std::string& text);

}  // namespace ovra::updater::testing
