/*
 * Runs a tinyproxy child on a loopback port inside a fresh temporary directory, and reads back
 * from its log the request lines it received. The constructor makes the directory, picks a port,
 * writes the config, then forks and execs tinyproxy in the foreground. It then polls until the
 * port accepts a connection, the child exits, or 20 seconds pass. Only on success is port_ set,
 * which is what running() reports. The destructor terminates and reaps the child and deletes the
 * directory, so requests() must be called while the object lives.
 */
#include "loopback_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace ovra::testing {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port that nothing listens on now; tinyproxy takes a fixed port only.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    // Binding port 0 lets the kernel pick an unused port, and getsockname reads back which one;
    // any failure leaves the result 0, which the constructor treats as no port.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// A completed connect means a listener is up; the socket is closed at once, since only readiness
// is being probed.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in address = loopback(port);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

}  // namespace

LoopbackProxy::LoopbackProxy() {
    char pattern[] = "/tmp/ovra-proxy-test-XXXXXX";
    // On an early return dir_, pid_ and port_ keep whichever values were set so far, so running()
    // is false and the destructor cleans up only what exists.
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const int port = free_port();
    if (port == 0) return;
    const std::string config = (dir_ / "tinyproxy.conf").string();
    // Listen and Allow restrict the proxy to loopback clients, and LogLevel Connect makes it log
    // the request lines that requests() looks for.
    std::ofstream(config) << "Port " << port << "\nListen 127.0.0.1\nTimeout 600\n"
                          << "LogFile \"" << (dir_ / "tinyproxy.log").string() << "\"\n"
                          << "LogLevel Connect\nMaxClients 20\nAllow 127.0.0.1\n";
    pid_ = fork();
    if (pid_ < 0) return;
    if (pid_ == 0) {
        // -d: stay in the foreground, so that the test owns the process.
        execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails; the parent sees the exit through waitpid in the loop below.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(port)) {
            port_ = port;
            return;
        }
        int status = 0;
        // WNOHANG keeps the poll from blocking; a child that has already exited is reaped here and
        // pid_ cleared, so the destructor does not signal a reaped pid.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LoopbackProxy::~LoopbackProxy() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string LoopbackProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackProxy::requests() const {
    // CONNECT   Dec 16 10:56:11.830 [8209]: Request (file descriptor 5): CONNECT 127.0.0.1:18556
    // HTTP/1.1
    static const std::string kMarker = "]: Request (file descriptor ";
    std::vector<std::string> lines;
    std::ifstream log(dir_ / "tinyproxy.log");
    std::string line;
    while (std::getline(log, line)) {
        const auto at = line.find(kMarker);
        if (at == std::string::npos) continue;
        const auto colon = line.find("): ", at);
        if (colon != std::string::npos) lines.push_back(line.substr(colon + 3));
    }
    return lines;
}

}  // namespace ovra::testing
