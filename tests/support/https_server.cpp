/*
 * Runs the test server script as a child process in a fresh temporary directory and talks to it
 * only through files there. The script writes "port" with its HTTPS and plain ports. This class
 * writes "routes.json", and the script keeps "requests.jsonl" as an appended log. start polls up
 * to 30 seconds for the port file; if it never appears, running() stays false. The destructor
 * stops the child and deletes the directory. shared_https_server keeps one instance per process
 * and aborts the run when it could not start.
 */
#include "tests/support/https_server.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/ascii.hpp"

extern char** environ;

namespace ovra::testing {
namespace {

// Each startup failure is reported once on stderr; callers see it only as running() being false.
void say(const std::string& why) {
    std::fprintf(stderr, "https test server: %s\n", why.c_str());
}

}  // namespace

std::string LoggedRequest::header(const std::string& name) const {
    // Scans in order and returns the first header whose name matches ignoring ASCII case.
    for (const auto& [n, v] : headers)
        if (equal_ignoring_ascii_case(n, name)) return v;
    return "";
}

HttpsServer::HttpsServer() {
    start(std::nullopt);
}

HttpsServer::HttpsServer(const std::filesystem::path& root) {
    start(root / "files");
}

void HttpsServer::start(const std::optional<std::filesystem::path>& files) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ovra-https-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the created directory. On
    // failure dir_ stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data()) == nullptr) return say("mkdtemp failed");
    dir_ = pattern;
    // The system's interpreter when there is one: wrappers in PATH can take
    // longer to start than the whole test.
    const std::string python =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python, OVRA_TEST_SERVER_SCRIPT, "--dir", dir_.string()};
    if (files) argv.insert(argv.end(), {"--files", files->string()});
    std::vector<char*> args;
    // args points into argv's strings, so argv must outlive the spawn. The trailing nullptr ends
    // the list as exec requires.
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH when python is the bare name; environ hands the test's
    // environment to the child.
    if (posix_spawnp(&pid, python.c_str(), nullptr, nullptr, args.data(), environ) != 0)
        return say("could not start " + python);
    pid_ = pid;
    // The script writes its ports once the certificates exist and it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream port_file(dir_ / "port");
        int port = 0;
        // Both numbers must read as positive. A file not yet written, or cut short, fails the read
        // and the loop tries again. plain_port_ is filled by the read itself, but port_ is set
        // only after both values pass, because running() depends on port_.
        if (port_file >> port >> plain_port_ && port > 0 && plain_port_ > 0) {
            port_ = port;
            return;
        }
        int status = 0;
        // A child that already exited is reaped here. pid_ becomes -1 so the destructor never
        // signals a process id that may have been reused.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return say("the server script ended before it listened");
        }
        // Polling every 20 ms allows at most about 1500 checks before the 30-second deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout pid_ stays set, so the destructor still stops the child.
    say("the server did not start in time");
}

HttpsServer::~HttpsServer() {
    // SIGTERM followed by a blocking waitpid reaps the child before its directory is deleted.
    // Passing an error_code keeps remove_all from throwing in a destructor.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsServer::plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
}

void HttpsServer::set_routes(const std::vector<std::pair<std::string, Route>>& routes) {
    nlohmann::json table = nlohmann::json::object();
    for (const auto& [path, route] : routes) {
        nlohmann::json headers = nlohmann::json::array();
        // Each header is stored as a two-element array of name and value, which keeps their order
        // and any repeats.
        for (const auto& [n, v] : route.headers) headers.push_back({n, v});
        table[path] = {{"status", route.status},
                       {"body", route.body},
                       {"headers", headers},
                       {"repeat", route.repeat},
                       {"endless", route.endless}};
    }
    // Written aside and renamed, so the server never reads half a file.
    const auto tmp = dir_ / "routes.tmp";
    // The temporary stream is flushed and closed at the end of this statement, before the rename.
    std::ofstream(tmp) << table.dump();
    // The rename stays inside one directory, so it replaces routes.json in one step.
    std::filesystem::rename(tmp, dir_ / "routes.json");
}

// Rereads the whole log on every call, one JSON object per line; a line that does not parse makes
// json::parse throw.
std::vector<LoggedRequest> HttpsServer::requests() const {
    std::vector<LoggedRequest> out;
    std::ifstream log(dir_ / "requests.jsonl");
    std::string line;
    while (std::getline(log, line)) {
        const auto entry = nlohmann::json::parse(line);
        if (!entry.contains("path")) continue;  // a failed TLS handshake
        LoggedRequest request;
        request.path = entry.at("path").get<std::string>();
        for (const auto& h : entry.at("headers"))
            request.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
        out.push_back(std::move(request));
    }
    return out;
}

void HttpsServer::clear_requests() {
    // Emptied, not removed: the server keeps the log open for appending.
    std::ofstream(dir_ / "requests.jsonl", std::ios::trunc);
}

HttpsServer& shared_https_server() {
    // A function-local static: built on the first call and destroyed at exit, which stops the
    // child. Every call aborts while it is not running.
    static HttpsServer server;
    if (!server.running()) std::abort();
    return server;
}

}  // namespace ovra::testing
