// The tests' HTTPS server on 127.0.0.1 (tests/support/https_server.py, run as
// a program of its own): a throwaway certificate authority, the routes a test
// sets, the generated paths the script lists, the same answers over plain
// HTTP on a second port, and a log of what arrived.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra::testing {

struct Route {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body this many times over, with the whole length.
    std::size_t repeat = 1;
    // The body again and again, without a length, until the client leaves.
    bool endless = false;
};

struct LoggedRequest {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const std::string& name) const;  // first, case-insensitive; "" if none
};

class HttpsServer {
  public:
    // Starts the server and waits until it listens; `running()` is false
    // (and stderr says why) when it could not.
    HttpsServer();
    // Also serves the files of `root`/files under /files/.
    explicit HttpsServer(const std::filesystem::path& root);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    bool running() const { return port_ != 0; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // The same routes over plain HTTP: "http://127.0.0.1:<plain port>" and `path`.
    std::string plain_url(const std::string& path) const;
    // The certificate authority that signed the server's certificate.
    std::string ca_file() const { return (dir_ / "ca.crt").string(); }

    // Replaces every route; paths neither listed nor generated answer 404.
    void set_routes(const std::vector<std::pair<std::string, Route>>& routes);
    std::vector<LoggedRequest> requests() const;
    void clear_requests();

  private:
    void start(const std::optional<std::filesystem::path>& files);

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int plain_port_ = 0;
};

// One server per test process, started on first use; aborts the test run
// when it cannot start.
HttpsServer& shared_https_server();

}  // namespace ovra::testing
