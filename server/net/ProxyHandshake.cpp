/*
 * Finds the client address for an accepted socket: run() passes it straight on unless the peer is
 * a listed balancer, in which case a Reading first takes in the PROXY header. Reading asks for the
 * fixed part, then for as much as the parser says is needed, with a deadline running alongside.
 * The `finished` flag lets only one outcome through to `done`, and an empty address tells its
 * receiver that the socket was closed.
 */
#include "server/net/ProxyHandshake.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "server/core/Logger.h"
#include "server/wire/ProxyHeader.h"

namespace mivo::server {
namespace {

// One header on its way in: the socket, what has arrived, the deadline.
struct Reading : std::enable_shared_from_this<Reading> {
    Reading(asio::ip::tcp::socket s, std::chrono::milliseconds timeout, Logger& l, std::string p,
            std::string balancer, ProxyHandshake::Done d)
        : socket(std::move(s)),
          deadline(socket.get_executor()),
          log(l),
          port(std::move(p)),
          from(std::move(balancer)),
          done(std::move(d)) {
        deadline.expires_after(timeout);
    }

    void start() {
        // The handlers' shared pointers are all that keeps a Reading alive once run() has
        // returned.
        deadline.async_wait([self = shared_from_this()](const asio::error_code& error) {
            if (!error && !self->finished) {
                self->fail("no PROXY header in time");
            }
        });
        readUpTo(kProxyFixedBytes);
    }

    // `size` is the total wanted, not an addition. Only the missing bytes are read, so what the
    // client sent after the header stays in the socket for the connection.
    void readUpTo(std::size_t size) {
        const std::size_t have = bytes.size();
        bytes.resize(size);
        asio::async_read(socket, asio::buffer(bytes.data() + have, size - have),
                         [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                             self->onRead(error);
                         });
    }

    void onRead(const asio::error_code& error) {
        // After a time-out the closed socket ends the read with an error, which must not report a
        // second time.
        if (finished) {
            return;
        }
        if (error) {
            fail("closed before its PROXY header: " + error.message());
            return;
        }
        const ProxyHeader header = parseProxyHeader(bytes);
        switch (header.status) {
            case ProxyStatus::NeedMore:
                readUpTo(header.size);
                return;
            case ProxyStatus::Invalid:
                fail("bad PROXY header: " + header.error);
                return;
            case ProxyStatus::Complete:
                finished = true;
                deadline.cancel();
                // A complete header may name no address; the balancer's own then stands in, as an
                // empty one would mean refusal.
                done(std::move(socket), header.address.empty() ? from : header.address);
                return;
        }
    }

    void fail(const std::string& reason) {
        finished = true;
        deadline.cancel();
        log.line("%s connection from balancer %s refused: %s", port.c_str(), from.c_str(),
                 reason.c_str());
        asio::error_code ignored;
        socket.close(ignored);
        done(std::move(socket), std::string());
    }

    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    Logger& log;
    std::string port;
    std::string from;
    ProxyHandshake::Done done;
    std::vector<uint8_t> bytes;
    bool finished = false;
};

}  // namespace

ProxyHandshake::ProxyHandshake(std::vector<std::string> from, std::chrono::milliseconds timeout,
                               Logger& log, std::string port)
    : from_(std::move(from)), timeout_(timeout), log_(log), port_(std::move(port)) {}

bool ProxyHandshake::expects(const std::string& address) const {
    return std::find(from_.begin(), from_.end(), address) != from_.end();
}

void ProxyHandshake::run(asio::ip::tcp::socket socket, Done done) const {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // Without a peer address there is no telling whether a header will come. If no balancers are
    // listed that does not matter, and the socket goes on as "?".
    if (ec && !from_.empty()) {
        socket.close(ec);  // gone already (a balancer's health check, say)
        done(std::move(socket), std::string());
        return;
    }
    std::string address = ec ? std::string("?") : remote.address().to_string();
    if (!expects(address)) {
        done(std::move(socket), std::move(address));
        return;
    }
    std::make_shared<Reading>(std::move(socket), timeout_, log_, port_, std::move(address),
                              std::move(done))
        ->start();
}

}  // namespace mivo::server
