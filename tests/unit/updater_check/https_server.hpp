// A real HTTPS server on 127.0.0.1 for the tests: its own throwaway
// certificate authority, routes the test sets, and a log of what arrived.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
    // Starts the server and waits until it listens; aborts the test run on failure.
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // The same routes over plain HTTP: "http://127.0.0.1:<plain port>" and `path`.
    std::string plain_url(const std::string& path) const;
    // The certificate authority that signed the server's certificate.
    std::string ca_file() const { return (dir_ / "ca.crt").string(); }

    // Replaces every route; paths not listed answer 404.
    void set_routes(const std::vector<std::pair<std::string, Route>>& routes);
    std::vector<LoggedRequest> requests() const;
    void clear_requests();

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int plain_port_ = 0;
};

// One server per test process, started on first use.
HttpsServer& shared_https_server();

}  // namespace ovra::testing
