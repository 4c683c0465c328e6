/*
 * Serves HTTP and HTTPS on two ports from one event loop. A Listener accepts a socket, has
 * ProxyHandshake find the client's address, applies the connection limits and starts a Session.
 * The Session reads a head, gets an answer from a handler, writes it and goes back to reading
 * until the connection ends or leaves as a WebSocket. Sessions and listeners share handlers,
 * limits and the stop flag through Shared. Nothing here takes a lock, so setters, replies and
 * stop() belong on the loop's thread.
 */
#include "server/http/WebServer.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "server/core/Logger.h"
#include "server/http/TlsRelay.h"
#include "server/net/ProxyHandshake.h"

namespace mivo::server {
namespace {

using Tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<Tcp::socket>;

/// A file is sent in pieces of this size at most: over TLS the piece is
/// what the connection holds in memory while the client reads it.
constexpr std::size_t kFilePiece = 64 * 1024;

// Builds the whole head, plus the body when it is held in memory. For a file, just the length is
// announced here, and sendFile() must then deliver exactly that many bytes.
std::string serialise(const WebResponse& response, bool keepAlive) {
    const uint64_t length = response.file.empty() ? response.body.size() : response.fileBytes;
    std::string out = "HTTP/1.1 ";
    out.append(std::to_string(response.status)).append(" ").append(reasonPhrase(response.status));
    out.append("\r\nContent-Type: ").append(response.contentType);
    if (response.status != 304) {  // a 304 has no body and names none
        out.append("\r\nContent-Length: ").append(std::to_string(length));
    }
    out.append(keepAlive ? "\r\nConnection: keep-alive\r\n" : "\r\nConnection: close\r\n");
    for (const auto& [name, value] : response.headers) {
        out.append(name).append(": ").append(value).append("\r\n");
    }
    out += "\r\n";
    if (response.file.empty()) {
        out += response.body;
    }
    return out;
}

WebResponse errorResponse(int status) {
    WebResponse response;
    response.status = status;
    response.body = std::string(reasonPhrase(status)) + "\n";
    return response;
}

}  // namespace

// State common to both ports. Listeners and sessions each hold a shared_ptr to it, so a handler
// that runs late can still read the stop flag. The logger and the TLS context are plain references
// and must outlive it.
struct WebServer::Shared {
    Logger& log;
    WebLimits limits;
    asio::ssl::context& tls;
    WebHandler handler;
    WebLaterHandler later;
    WebSocketGate gate;
    WebSocketTaker taker;
    uint64_t nextId = 1;  // also the age order of connections, on both ports
    bool stopped = false;

    Shared(Logger& l, WebLimits lim, asio::ssl::context& t)
        : log(l), limits(std::move(lim)), tls(t) {}
};

// One port with its acceptor and its tables of connections. The limits are counted in these
// tables, so they apply to each port by itself: an address at its limit on one port may still
// connect to the other.
struct WebServer::Listener {
    Listener(asio::io_context& io, std::shared_ptr<Shared> s, std::string n, bool t)
        : shared(std::move(s)),
          name(std::move(n)),
          tls(t),
          acceptor(io),
          acceptRetry(io),
          proxy(shared->limits.proxyProtocolFrom, shared->limits.headTimeout, shared->log, name) {}

    // The shared state and the name must stay declared before the proxy member, whose initialiser
    // reads both.
    std::shared_ptr<Shared> shared;
    std::string name;
    bool tls;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer acceptRetry;
    ProxyHandshake proxy;
    int port = 0;
    // Open connections by client address; an entry is removed when its count reaches 0, so the
    // table does not grow with past clients.
    std::unordered_map<std::string, int> perAddress;
    std::unordered_map<uint64_t, std::function<void()>> closers;  // open sessions
    /// Sessions waiting for a whole request head, oldest first.
    std::map<uint64_t, std::function<void()>> waitingHeads;
    /// The TLS port's WebSocket relays, closed with the port.
    std::vector<std::weak_ptr<TlsRelay>> relays;

    // Must run once for each admitted session: erasing an id twice is harmless, but a second
    // decrement would take away another connection's count. The session's ended_ flag sees to
    // that.
    void release(uint64_t id, const std::string& address) {
        closers.erase(id);
        waitingHeads.erase(id);
        const auto found = perAddress.find(address);
        if (found != perAddress.end() && --found->second <= 0) {
            perAddress.erase(found);
        }
    }

    bool listen(const std::string& address, int wanted, std::string& error);
    void accept();
    void admit(Tcp::socket socket, const std::string& address);
    void stop();
};

namespace {

// One client connection, over plain TCP or TLS, with the differences chosen at compile time by
// kTls. No table owns a session: the handlers of its pending operations hold shared pointers to
// it, and it is destroyed when the last one is gone. Once ended_ is set, late handlers find it and
// do nothing more.
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    // The timer takes its executor from the stream member, so stream_ must stay declared before
    // deadline_.
    Session(WebServer::Listener& listener, Stream stream, uint64_t id, std::string address)
        : listener_(listener),
          shared_(listener.shared),
          stream_(std::move(stream)),
          deadline_(stream_.get_executor()),
          id_(id),
          peer_{kTls, std::move(address)} {}

    // Closes the file of a session that is destroyed without end(), for example when the loop
    // itself goes away.
    ~Session() { closeFile(); }

    void start() {
        auto self = this->shared_from_this();
        listener_.closers[id_] = closer();
        // One deadline covers the TLS handshake and the first head together, so a slow handshake
        // leaves less time for the head.
        armDeadline(shared_->limits.headTimeout, "no whole request head in time");
        if constexpr (kTls) {
            // Registered before the handshake, so a connection that is still negotiating can be
            // shed as well; readHead() later sets the same entry again.
            waitForHead();
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self](const asio::error_code& error) {
                                        if (error) {
                                            self->end();
                                            return;
                                        }
                                        self->readHead();
                                    });
        } else {
            readHead();
        }
    }

    void end() {
        if (ended_) {
            return;
        }
        // Set first, so that handlers of the operations aborted below, and a second call, find the
        // session already over.
        ended_ = true;
        deadline_.cancel();
        closeFile();
        asio::error_code ignored;
        socket().shutdown(Tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
        // After a stop the listener has already cleared its tables, so there is nothing left to
        // release.
        if (!shared_->stopped) {
            listener_.release(id_, peer_.address);
        }
    }

  private:
    std::function<void()> closer() {
        // Holds the session weakly, so an entry in the listener's tables does not keep a finished
        // session alive.
        return [weak = std::weak_ptr<Session>(this->shared_from_this())] {
            if (auto s = weak.lock()) {
                s->end();
            }
        };
    }

    Tcp::socket& socket() {
        if constexpr (kTls) {
            return stream_.next_layer();
        } else {
            return stream_;
        }
    }

    void armDeadline(std::chrono::milliseconds after, const char* what) {
        // Setting a new expiry cancels the wait before it, whose handler then gets an error and
        // does nothing. So one timer serves the head, the answer and the idle time in turn. The
        // text is kept as a bare pointer, so callers pass string literals.
        deadline_.expires_after(after);
        deadline_.async_wait([self = this->shared_from_this(), what](const asio::error_code& e) {
            if (!e && !self->ended_) {
                self->shared_->log.line("%s connection from %s closed: %s",
                                        self->listener_.name.c_str(), self->peer_.address.c_str(),
                                        what);
                self->end();
            }
        });
    }

    // Until its head is whole, a connection may be shed to make room.
    void waitForHead() { listener_.waitingHeads[id_] = closer(); }

    void readHead() {
        // Between two requests a kept connection is registered here too, so an idle one may also
        // be closed to make room.
        waitForHead();
        // The buffer may already hold bytes of the next request, and these are searched before
        // more is read. When it is full without an empty line, the read fails with not_found.
        asio::async_read_until(
            stream_, asio::dynamic_buffer(buffer_, shared_->limits.maxHeadBytes), "\r\n\r\n",
            [self = this->shared_from_this()](const asio::error_code& error, std::size_t length) {
                self->onHead(error, length);
            });
    }

    void onHead(const asio::error_code& error, std::size_t length) {
        if (ended_) {
            return;
        }
        // From here the head is whole or has failed, so the connection can no longer be shed for a
        // newer one.
        listener_.waitingHeads.erase(id_);
        if (error) {
            if (error == asio::error::not_found) {
                answer(errorResponse(431), false);  // a head past the limit
            } else {
                end();
            }
            return;
        }
        const std::string head = buffer_.substr(0, length);
        // What follows the head stays in the buffer: the start of the next request, or early bytes
        // of a WebSocket.
        buffer_.erase(0, length);
        WebRequest request;
        bool keepAlive = false;
        int status = 400;
        ++served_;
        if (!parseRequestHead(head, request, keepAlive, status)) {
            answer(errorResponse(status), false);
            return;
        }
        const int handshake = webSocketHandshake(request);
        if (handshake != 0) {
            upgrade(handshake, head, request);
            return;
        }
        // This request is already counted, so with a limit of 3 the third answer says "Connection:
        // close".
        keepAlive = keepAlive && served_ < shared_->limits.maxRequestsPerConnection;
        // The later handler is asked first; when it declines by returning false, the ordinary
        // handler answers in the same call.
        if (shared_->later && answerLater(request, keepAlive)) {
            return;
        }
        answer(shared_->handler ? shared_->handler(request, peer_) : errorResponse(404), keepAlive);
    }

    // The connection waits for its answer no longer than for a head; it
    // reads nothing meanwhile (no pipelining), so answers keep their order.
    bool answerLater(const WebRequest& request, bool keepAlive) {
        // The reply holds the session, which stays alive until the reply is called or dropped. If
        // the connection has ended meanwhile, the answer is discarded.
        WebReply reply = [self = this->shared_from_this(), keepAlive](WebResponse response) {
            if (!self->ended_) {
                self->answer(response, keepAlive);
            }
        };
        if (!shared_->later(request, peer_, reply)) {
            return false;
        }
        // Replaces the head's deadline. answer() arms its own when the reply comes, so the wait
        // and the sending are timed separately.
        armDeadline(shared_->limits.headTimeout, "no answer ready in time");
        return true;
    }

    // A valid upgrade the gate lets through leaves the web side with its
    // socket: this session is over, and its connection no longer counts
    // against the web side's limits.
    void upgrade(int handshake, const std::string& head, const WebRequest& request) {
        if (handshake != 101) {
            answer(errorResponse(handshake), false);
            return;
        }
        // Without a taker nobody can serve a WebSocket, so it is refused with 400. Without a gate
        // it is let through. Otherwise the gate returns 0 to let it through, or the status to
        // refuse it with.
        const int refusal = !shared_->taker ? 400
                            : shared_->gate ? shared_->gate(request, peer_)
                                            : 0;
        if (refusal != 0) {
            answer(errorResponse(refusal), false);
            return;
        }
        // The flag is set directly because end() would close the socket that is about to be handed
        // on.
        ended_ = true;
        deadline_.cancel();
        listener_.release(id_, peer_.address);
        // The head has already been taken off the socket, so it is passed on as text, followed by
        // whatever the client sent after it.
        std::string received = head + std::exchange(buffer_, {});
        if constexpr (kTls) {
            relayTls(std::move(received), request);
        } else {
            shared_->taker(std::move(stream_), std::move(received), request, peer_);
        }
    }

    // The TLS session stays here; the game loop gets the plain side of a
    // socket pair. Asio's TCP socket carries it: the game loop's
    // connections take TCP sockets, and read and write on it alike (its
    // address, which a pair has not, comes with the upgrade instead).
    void relayTls(std::string received, const WebRequest& request) {
        asio::error_code ec;
        asio::local::stream_protocol::socket near(stream_.get_executor());
        asio::local::stream_protocol::socket far(stream_.get_executor());
        asio::local::connect_pair(near, far, ec);
        Tcp::socket handed(stream_.get_executor());
        if (!ec) {
            // release() gives up the descriptor, so that far does not close it when it goes out of
            // scope; handed owns it from here.
            handed.assign(Tcp::v6(), far.release(), ec);
        }
        if (ec) {
            shared_->log.line("%s: no socket pair for a WebSocket: %s", listener_.name.c_str(),
                              ec.message().c_str());
            // The session already counts as ended, so end() would return at once; the socket is
            // closed directly instead.
            asio::error_code ignored;
            socket().close(ignored);
            return;
        }
        auto relay = std::make_shared<TlsRelay>(std::move(stream_), std::move(near),
                                                shared_->limits.headTimeout);
        auto& relays = listener_.relays;
        // Entries of relays that are gone are removed before each new one is added, so the list
        // does not keep growing over the port's life.
        relays.erase(std::remove_if(relays.begin(), relays.end(),
                                    [](const std::weak_ptr<TlsRelay>& r) { return r.expired(); }),
                     relays.end());
        relays.push_back(relay);
        relay->start();
        // These bytes have already been decrypted, so they go to the taker directly. The relay
        // carries only what comes after them, and the taker must therefore use them first.
        shared_->taker(std::move(handed), std::move(received), request, peer_);
    }

    void answer(const WebResponse& response, bool keepAlive) {
        keepAlive_ = keepAlive;
        // Kept in a member because the write needs the bytes to stay in place until it completes.
        out_ = serialise(response, keepAlive);
        if (!response.file.empty()) {
            // Opened before anything is sent, so a failure can still become a 500 instead of a
            // head that promises a missing file.
            file_ = ::open(response.file.c_str(), O_RDONLY | O_CLOEXEC);
            fileLeft_ = response.fileBytes;
            fileAt_ = 0;
            if (file_ < 0) {
                shared_->log.line("%s: cannot open %s", listener_.name.c_str(),
                                  response.file.c_str());
                // Calls itself just once more, since an error response names no file.
                answer(errorResponse(500), false);
                return;
            }
        }
        armDeadline(shared_->limits.headTimeout, "the answer was not taken in time");
        asio::async_write(
            stream_, asio::buffer(out_),
            [self = this->shared_from_this()](const asio::error_code& error, std::size_t) {
                if (self->ended_) {
                    return;
                }
                // The head and body are sent, so their memory is given up before a file that may
                // take long to stream.
                self->out_ = std::string();
                if (error) {
                    self->end();
                    return;
                }
                self->sendFile();
            });
    }

    void closeFile() {
        if (file_ >= 0) {
            ::close(file_);
            // Marks the file as closed; otherwise a second call could close a descriptor that has
            // since been given to something else.
            file_ = -1;
        }
    }

    // The file's bytes go as the client takes them: over plain HTTP by
    // sendfile (the kernel reads the file, nothing is held here), over TLS a
    // piece at a time. Each piece taken renews the answer's deadline, so a
    // slow but reading client gets a big file and a stalled one is dropped.
    void sendFile() {
        if (fileLeft_ == 0) {
            closeFile();
            answered();
            return;
        }
        if constexpr (kTls) {
            // A file of 150000 bytes goes in pieces of 65536, 65536 and 18928 bytes.
            piece_.resize(static_cast<std::size_t>(std::min<uint64_t>(fileLeft_, kFilePiece)));
            // Reads at an explicit offset, which pieceSent() moves on once the client has taken
            // the piece.
            const ssize_t got = ::pread(file_, piece_.data(), piece_.size(), fileAt_);
            if (got <= 0) {
                end();  // the file shrank: the promised length cannot be kept
                return;
            }
            // A read may return less than was asked for; just what was read is sent, and the next
            // piece starts after it.
            piece_.resize(static_cast<std::size_t>(got));
            asio::async_write(stream_, asio::buffer(piece_),
                              [self = this->shared_from_this()](const asio::error_code& error,
                                                                std::size_t count) {
                                  self->pieceSent(error, count);
                              });
        } else {
            asio::error_code ec;
            // The socket must not block, or sendfile() to a slow client would hold up the loop and
            // with it the other connections.
            socket().non_blocking(true, ec);
            // At most 16 * 64 KiB = 1 MiB in one call, so that one big file does not keep the loop
            // to itself.
            const std::size_t want =
                static_cast<std::size_t>(std::min<uint64_t>(fileLeft_, 16 * kFilePiece));
            const ssize_t sent = ::sendfile(socket().native_handle(), file_, &fileAt_, want);
            // EAGAIN means that the socket's buffer is full and EINTR that a signal came; both go
            // on to the wait below and try again.
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                end();
                return;
            }
            if (sent == 0) {
                end();  // the file shrank
                return;
            }
            if (sent > 0) {
                // sendfile() has already moved fileAt_ forward, so only the remaining count is
                // adjusted here.
                fileLeft_ -= static_cast<uint64_t>(sent);
                armDeadline(shared_->limits.headTimeout, "the answer was not taken in time");
            }
            // Goes back through the loop even after a successful send, which gives other
            // connections a turn and keeps sendFile() from nesting ever deeper.
            socket().async_wait(Tcp::socket::wait_write,
                                [self = this->shared_from_this()](const asio::error_code& error) {
                                    if (self->ended_) {
                                        return;
                                    }
                                    if (error) {
                                        self->end();
                                        return;
                                    }
                                    self->sendFile();
                                });
        }
    }

    void pieceSent(const asio::error_code& error, std::size_t count) {
        if (ended_) {
            return;
        }
        if (error) {
            end();
            return;
        }
        // async_write completes without an error only when the whole piece is written, so count is
        // the size of piece_.
        fileAt_ += static_cast<off_t>(count);
        fileLeft_ -= count;
        armDeadline(shared_->limits.headTimeout, "the answer was not taken in time");
        sendFile();
    }

    void answered() {
        if (!keepAlive_) {
            end();
            return;
        }
        // The idle deadline is not renewed when the next request starts to arrive: it runs until
        // that head is whole and gets its answer.
        armDeadline(shared_->limits.idleTimeout, "idle past the keep-alive time-out");
        readHead();
    }

    WebServer::Listener& listener_;
    std::shared_ptr<WebServer::Shared> shared_;
    Stream stream_;
    asio::steady_timer deadline_;
    uint64_t id_;
    WebPeer peer_;
    // Bytes read from the client and not yet used, kept from one request to the next.
    std::string buffer_;
    std::string out_;
    std::string piece_;
    // The file being sent, or -1 when none is open; the session owns the descriptor.
    int file_ = -1;
    off_t fileAt_ = 0;
    uint64_t fileLeft_ = 0;
    int served_ = 0;
    bool keepAlive_ = false;
    // Set by end() or by an upgrade and never cleared.
    bool ended_ = false;
};

}  // namespace

bool WebServer::Listener::listen(const std::string& address, int wanted, std::string& error) {
    asio::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        error = "bad bind address " + address;
        return false;
    }
    const Tcp::endpoint endpoint(ip, static_cast<unsigned short>(wanted));
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // Lets a restarted server bind the port while old connections still linger in TIME_WAIT.
        acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen for " + name + " on " + address + ":" + std::to_string(wanted) +
                ": " + ec.message();
        return false;
    }
    // Read back from the socket, because a wanted port of 0 lets the system pick a free one.
    port = acceptor.local_endpoint().port();
    accept();
    return true;
}

// Keeps one accept pending at a time; each completion starts the next. The handlers hold a bare
// pointer, so the listener must outlive them.
void WebServer::Listener::accept() {
    acceptor.async_accept([this](const asio::error_code& error, Tcp::socket socket) {
        if (shared->stopped) {
            return;
        }
        if (error) {
            shared->log.line("%s accept failed: %s", name.c_str(), error.message().c_str());
            // Trying again at once could spin the loop on a lasting error, such as running out of
            // file descriptors.
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](const asio::error_code& e) {
                if (!e && !shared->stopped) {
                    accept();
                }
            });
            return;
        }
        proxy.run(std::move(socket), [this](Tcp::socket client, const std::string& address) {
            // An empty address means that the connection is not to be admitted, and its socket
            // closes as it goes out of scope. The stop flag is checked again because a stop may
            // come before this callback does.
            if (!address.empty() && !shared->stopped) {
                admit(std::move(client), address);
            }
        });
        // The next accept does not wait for the callback above, so a slow proxy handshake does not
        // hold up other clients.
        accept();
    });
}

void WebServer::Listener::admit(Tcp::socket socket, const std::string& address) {
    const WebLimits& limits = shared->limits;
    asio::error_code ec;
    const auto from = perAddress.find(address);
    const char* refusal = nullptr;
    // Checked before the total, so a client at its own limit is refused and does not push out
    // somebody else's connection.
    if (from != perAddress.end() && from->second >= limits.maxPerAddress) {
        refusal = "too many connections from this address";
    } else if (closers.size() >= static_cast<std::size_t>(limits.maxConnections)) {
        if (waitingHeads.empty()) {
            refusal = "too many connections";
        } else {
            // The oldest unfinished head makes room: a dripping client has
            // had the longest to finish it, a real request sends it at once.
            const auto shed = waitingHeads.begin()->second;
            shared->log.line("%s: the oldest connection without a whole head makes room",
                             name.c_str());
            // The closer was copied because calling it erases its own entry from the map. It ends
            // the session at once, so with a limit of 100 the count drops to 99 and the new
            // connection makes it 100 again. The call may also erase the entry that from points
            // to, so from must not be used below this point.
            shed();
        }
    }
    if (refusal != nullptr) {
        shared->log.line("%s connection from %s refused: %s", name.c_str(), address.c_str(),
                         refusal);
        socket.close(ec);
        return;
    }
    // Answers are written whole; waiting for an ACK before the next small
    // write would cost a keep-alive request tens of ms.
    socket.set_option(Tcp::no_delay(true), ec);
    ++perAddress[address];
    // Ids only grow, so the first entry of the ordered waitingHeads map is the connection admitted
    // earliest, however recently it began to wait for its present head.
    const uint64_t id = shared->nextId++;
    // The temporary shared_ptr is the only owner until start() has begun its first operations,
    // whose handlers then keep the session alive.
    if (tls) {
        std::make_shared<Session<TlsStream>>(*this, TlsStream(std::move(socket), shared->tls), id,
                                             address)
            ->start();
    } else {
        std::make_shared<Session<Tcp::socket>>(*this, std::move(socket), id, address)->start();
    }
}

void WebServer::Listener::stop() {
    asio::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    std::vector<std::function<void()>> all;
    // The closers are copied out first, so that the tables can be emptied before any session is
    // ended.
    for (auto& [id, closer] : closers) {
        all.push_back(closer);
    }
    for (const auto& weak : relays) {
        if (auto relay = weak.lock()) {
            relay->stop();
        }
    }
    relays.clear();
    closers.clear();
    waitingHeads.clear();
    perAddress.clear();
    for (auto& closer : all) {
        closer();
    }
}

// Both listeners get the same Shared, so one handler serves both ports and ids are unique across
// them.
WebServer::WebServer(asio::io_context& io, Logger& log, WebLimits limits, asio::ssl::context& tls)
    : shared_(std::make_shared<Shared>(log, std::move(limits), tls)),
      http_(std::make_unique<Listener>(io, shared_, "http", false)),
      https_(std::make_unique<Listener>(io, shared_, "https", true)) {}

// Stopped by its owner on the loop's thread; what is left closes with the
// acceptors and the loop.
WebServer::~WebServer() = default;

// Until a handler is set, requests that nothing else takes are answered with 404.
void WebServer::setHandler(WebHandler handler) {
    shared_->handler = std::move(handler);
}

void WebServer::setLaterHandler(WebLaterHandler later) {
    shared_->later = std::move(later);
}

// Without a taker, valid upgrades are refused, even when a gate is set.
void WebServer::setWebSocketTaker(WebSocketGate gate, WebSocketTaker taker) {
    shared_->gate = std::move(gate);
    shared_->taker = std::move(taker);
}

bool WebServer::listen(const std::string& address, int httpPort, int httpsPort,
                       std::string& error) {
    // Opens HTTP first. If HTTPS then fails, the result is false but the HTTP port is already
    // listening, and it stays open until stop() or destruction.
    return http_->listen(address, httpPort, error) && https_->listen(address, httpsPort, error);
}

// Stays 0 until listen() has opened the port.
int WebServer::httpPort() const {
    return http_->port;
}

int WebServer::httpsPort() const {
    return https_->port;
}

void WebServer::stop() {
    if (shared_->stopped) {
        return;
    }
    // Must be set before the listeners stop: the sessions they end then leave the emptied tables
    // alone, and accept handlers that still run start nothing new.
    shared_->stopped = true;
    http_->stop();
    https_->stop();
}

}  // namespace mivo::server
