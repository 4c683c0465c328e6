#pragma once
// Loopback servers for the HTTP client tests: an HTTP(S) server with a few
// fixed routes, a listener that accepts connections and never answers, and
// a certificate authority made for the test run (openssl tool).

#include <memory>
#include <string>
#include <thread>

#include "tests/support/LoopbackPeer.h"

namespace httplib {
class Server;
}

namespace httptest {

/// A CA and a server certificate for 127.0.0.1 signed by it, in a
/// temporary folder, made once per test program.
struct TestCertificates {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    /// A second CA that signed nothing we serve (to prove the refusal).
    std::string otherCaFile;
    bool ok = false;
};
const TestCertificates& certificates();

/// Routes: /hello → "hello, world"; /missing → 404; /big → 5 MiB with a
/// length; /big-chunked → 5 MiB without one; /limit-exact → 4 MiB exactly.
class TestServer {
  public:
    explicit TestServer(bool tls);
    ~TestServer();
    bool ok() const { return port_ > 0; }
    std::string url(const std::string& path) const;

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    bool tls_ = false;
};

/// Accepts TCP connections (the kernel's backlog does) and never says a
/// word: a loopback peer that never accepts.
class SilentServer {
  public:
    std::string url(const std::string& path) const;

  private:
    mivo::test::LoopbackPeer peer_;
};

}  // namespace httptest
