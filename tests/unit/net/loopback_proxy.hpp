// A real HTTP proxy on 127.0.0.1 (Debian's tinyproxy) with a log of its own,
// for the tests that send the client through one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ovra::testing {

class LoopbackProxy {
  public:
    // Starts tinyproxy and waits until it accepts connections; `running()`
    // is false when it could not (tinyproxy missing, say).
    LoopbackProxy();
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    bool running() const { return port_ != 0; }
    // "http://127.0.0.1:<port>", the form the proxy variables take.
    std::string url() const;
    // The request lines the proxy received, in order, e.g.
    // "CONNECT 127.0.0.1:4433 HTTP/1.1" or "GET http://127.0.0.1:8080/x HTTP/1.1".
    std::vector<std::string> requests() const;

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace ovra::testing
