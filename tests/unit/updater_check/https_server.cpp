/*
 * Runs a Python HTTPS server script as a child process and talks to it only through files in a
 * private temporary directory. The script writes its two ports to "port" and appends each request
 * it receives as a JSON line to "requests.jsonl". The tests write the route table to
 * "routes.json". The constructor blocks until the port file is readable, so the accessors only
 * ever see a listening server. shared_https_server keeps one instance for the process, stopped and
 * its directory removed when static objects are destroyed.
 */
#include "https_server.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ovra::testing {
namespace {

// A startup failure ends the whole process, so no test runs against a server that never listened.
[[noreturn]] void abort_with(const std::string& why) {
    std::fprintf(stderr, "https test server: %s\n", why.c_str());
    std::abort();
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string LoggedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (equal_ignoring_case(n, name)) return v;
    return "";
}

HttpsServer::HttpsServer() {
    char pattern[] = "/tmp/ovra-https-test-XXXXXX";
    // mkdtemp replaces XXXXXX in pattern in place, so pattern then names the created directory.
    if (!mkdtemp(pattern)) abort_with("mkdtemp failed");
    dir_ = pattern;
    const std::string script =
        std::string(OVRA_SOURCE_DIR) + "/tests/unit/updater_check/https_server.py";
    const std::string dir = dir_.string();
    pid_ = fork();
    if (pid_ < 0) abort_with("fork failed");
    if (pid_ == 0) {
        execlp("python3", "python3", script.c_str(), "--dir", dir.c_str(),
               static_cast<char*>(nullptr));
        // _exit and not exit, so a failed exec in the child runs none of the parent's exit
        // handlers or buffer flushes; 127 marks that failure.
        _exit(127);
    }
    // Polls every 20 ms for up to 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream port_file(dir_ / "port");
        // Both ports must be read and positive; a file read before it is complete fails the read
        // and is tried again on the next pass.
        if (port_file >> port_ >> plain_port_ && port_ > 0 && plain_port_ > 0) return;
        int status = 0;
        // WNOHANG checks whether the script already ended, without blocking.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            abort_with("the server script ended before it listened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    abort_with("the server did not start in time");
}

HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        // SIGTERM, then a blocking wait so the child is reaped before the directory is removed.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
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
        // Headers go as [name, value] pairs, which keeps their order and any duplicate names.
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
    std::filesystem::rename(tmp, dir_ / "routes.json");
}

std::vector<LoggedRequest> HttpsServer::requests() const {
    std::vector<LoggedRequest> out;
    // A missing log opens as a failed stream, so getline yields nothing and the result is empty.
    std::ifstream log(dir_ / "requests.jsonl");
    std::string line;
    while (std::getline(log, line)) {
        // nlohmann::json::parse throws on a malformed line.
        const auto entry = nlohmann::json::parse(line);
        LoggedRequest request;
        request.path = entry.at("path").get<std::string>();
        for (const auto& h : entry.at("headers"))
            request.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
        out.push_back(std::move(request));
    }
    return out;
}

HttpsServer& shared_https_server() {
    // A function-local static is constructed on the first call, once, even with several threads.
    static HttpsServer server;
    return server;
}

void HttpsServer::clear_requests() {
    std::error_code ignored;
    // The error code form makes clearing an absent log a no-op.
    std::filesystem::remove(dir_ / "requests.jsonl", ignored);
}

}  // namespace ovra::testing
