// A loopback HTTP/1.0 server for fixed pages, for tests that drive a real web
// view. "/slow" answers after a while; "$OTHER_ORIGIN" in a page stands for the
// same server under its other name (localhost instead of 127.0.0.1); unknown
// paths answer 404.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovra::testing {

class PageServer {
  public:
    explicit PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
        // Answers still under way read the pages: end their connections (a web
        // view may hold one open without a request) and wait for them.
        std::vector<std::thread> answers;
        {
            std::lock_guard lock(mutex_);
            for (int client : clients_) shutdown(client, SHUT_RDWR);
            answers = std::move(answers_);
        }
        for (auto& answer : answers) answer.join();
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::string origin(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_);
    }

  private:
    void serve() {
        for (;;) {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            clients_.insert(client);
            answers_.emplace_back([this, client] { answer(client); });
        }
    }
    void answer(int client) {
        std::string request;
        char buf[4096];
        ssize_t n;
        while (request.find("\r\n\r\n") == std::string::npos &&
               (n = read(client, buf, sizeof buf)) > 0) {
            request.append(buf, static_cast<std::size_t>(n));
        }
        const auto start = request.find(' ') + 1;
        std::string path = request.substr(start, request.find(' ', start) - start);
        path = path.substr(0, path.find('?'));
        if (path == "/slow") std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto page = pages_.find(path);
        std::string body = page == pages_.end() ? "<p>none</p>" : page->second;
        const std::string marker = "$OTHER_ORIGIN";
        for (auto at = body.find(marker); at != std::string::npos; at = body.find(marker)) {
            body.replace(at, marker.size(), origin("localhost"));
        }
        const std::string response =
            std::string(page == pages_.end() ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 200 OK") +
            "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // No SIGPIPE when the peer or the destructor has ended the connection.
        (void)!send(client, response.data(), response.size(), MSG_NOSIGNAL);
        std::lock_guard lock(mutex_);
        clients_.erase(client);
        close(client);
    }

    std::map<std::string, std::string> pages_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::set<int> clients_;
    std::vector<std::thread> answers_;
};

}  // namespace ovra::testing
