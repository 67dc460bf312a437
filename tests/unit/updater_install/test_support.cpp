/*
 * Support for the install tests: a scratch directory removed with its contents, a child-process
 * runner, an environment override undone on destruction, a Python HTTPS server, file helpers and a
 * base64 encoder. run_program and the server both start children with posix_spawnp and the current
 * environment. The server signals that it is ready by printing its port on stdout, which its
 * constructor reads before returning.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace ovra::updater::testing {

ScratchDir::ScratchDir() {
    // mkdtemp edits the template in place through data(), leaving the created directory's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "ovra-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Returns the child's exit code, e.g. exit 3 gives 3. It returns -1 when spawning or waiting fails
// or the child does not exit normally.
int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so the child's output never mixes with the test
    // output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is copied before setenv or unsetenv, because those may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    // Restores the earlier value, or unsets the variable if it had none.
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

HttpsServer::HttpsServer(const std::filesystem::path& root) : root_(root) {
    const std::string script =
        std::string(OVRA_SOURCE_DIR) + "/tests/unit/updater_install/https_server.py";
    int out[2];
    // On any startup failure the constructor returns early, leaving the object without a child
    // process.
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The system's interpreter when there is one: wrappers in PATH can take
    // longer to start than the whole test.
    const std::string python =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python, script, root_.string()};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, python.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (started != 0) {
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    // The script prints its port once the certificates exist and it listens.
    std::FILE* from_server = ::fdopen(out[0], "r");
    int port = 0;
    // port_ is set only when an integer was actually read.
    if (from_server != nullptr && std::fscanf(from_server, "%d", &port) == 1) port_ = port;
    // fclose also closes out[0], which fdopen took over.
    if (from_server != nullptr) std::fclose(from_server);
}

HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string base64_encode(const std::string& bytes) {
    // libsodium's encoder, so that the decoder under test is checked against
    // an independent implementation.
    const std::size_t size =
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(size, '\0');
    sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating NUL: 3 bytes give 4 characters plus 1, trimmed here
    // to 4.
    out.resize(size - 1);  // the terminating NUL
    return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace ovra::updater::testing
