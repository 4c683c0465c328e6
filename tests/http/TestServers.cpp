/*
 * Runs small HTTP and HTTPS servers on loopback for client tests, with throwaway certificates made
 * by the openssl command line tool. A server registers its fixed answers, binds a free port and
 * then listens on its own thread until it is destroyed. Only a TLS server asks for the
 * certificates, which are made once per process and shared. Callers build their addresses through
 * url(), since the port is known only after binding.
 */
#include "TestServers.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace httptest {
namespace {

// Discards the command's output; only an exit status of 0 counts as success.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TestCertificates makeCertificates() {
    // Every early return below skips the assignment of ok, which is made only once all the
    // commands have been tried.
    TestCertificates c;
    // mkdtemp() writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/mivo-http-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        return c;
    }
    std::string d = dir;
    std::string ssl = MIVO_OPENSSL_CLI;
    c.caFile = d + "/ca.pem";
    c.certFile = d + "/server.pem";
    c.keyFile = d + "/server.key";
    c.otherCaFile = d + "/other-ca.pem";
    {
        std::FILE* ext = std::fopen((d + "/ext.cnf").c_str(), "w");
        if (ext == nullptr) {
            return c;
        }
        std::fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\n", ext);
        std::fclose(ext);
    }
    // The order matters: the third command signs the request from the second with the CA key from
    // the first. The fourth makes an unrelated CA that signed nothing here. The first failure
    // stops the chain.
    c.ok = run(ssl + " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=MivoTestCA -keyout " +
               d + "/ca.key -out " + c.caFile) &&
           run(ssl + " req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + c.keyFile +
               " -out " + d + "/server.csr") &&
           run(ssl + " x509 -req -in " + d + "/server.csr -CA " + c.caFile + " -CAkey " + d +
               "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + c.certFile) &&
           run(ssl + " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=OtherCA -keyout " + d +
               "/other.key -out " + c.otherCaFile);
    return c;
}

}  // namespace

const TestCertificates& certificates() {
    static const TestCertificates made = makeCertificates();
    return made;
}

TestServer::TestServer(bool tls) : tls_(tls) {
    if (tls) {
        const TestCertificates& c = certificates();
        if (!c.ok) {
            // Leaves server_ null and starts no thread; the destructor checks for both.
            return;
        }
        server_ = std::make_unique<httplib::SSLServer>(c.certFile.c_str(), c.keyFile.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // One request per connection: stop() then does not wait out keep-alive.
    server_->set_keep_alive_max_count(1);
    server_->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello, world", "text/plain");
    });
    server_->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such thing", "text/plain");
    });
    server_->Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5u * 1024u * 1024u, 'x'), "application/octet-stream");
    });
    // Exactly 4194304 bytes, the client's default limit, so a body of just that size must still
    // pass.
    server_->Get("/limit-exact", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(4u * 1024u * 1024u, 'y'), "application/octet-stream");
    });
    server_->Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                             // The offset is the number of bytes sent so far.
                                             // Blocks of 64 KiB reach 5 MiB after 80 calls, and
                                             // the next call ends the body. Chunked answers
                                             // announce no length, so the client has to count for
                                             // itself.
                                             if (offset >= 5u * 1024u * 1024u) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::string block(64u * 1024u, 'z');
                                             return sink.write(block.data(), block.size());
                                         });
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        return;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits about two seconds at most for the listening loop, so that requests and the
    // destructor's stop() meet a running server.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestServer::~TestServer() {
    if (server_) {
        // Stopping ends listen_after_bind(); without it the join below would wait forever.
        server_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string TestServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string SilentServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(peer_.port()) + path;
}

}  // namespace httptest
