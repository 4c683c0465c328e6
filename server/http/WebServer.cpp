/*
 * A small HTTP server for GET requests without a body, over plain TCP or TLS. An accepted socket
 * becomes a session that reads a head, parses it, calls the handler and writes the answer, again
 * and again until an error, a time-out or the request limit ends it. A WebSocket upgrade on a
 * plain socket leaves that cycle and gives the socket to the taker. Server and sessions share one
 * object with the limits, the counts and the closers; it has no lock, so the work belongs on the
 * loop's thread.
 */
#include "server/http/WebServer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <type_traits>
#include <unordered_set>

#include "server/core/Logger.h"
#include "server/net/WebSocketFrames.h"

namespace mivo::server {
namespace {

using Tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<Tcp::socket>;

std::string lower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values, and a plain char above 127 may be one; hence
        // the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // -1 marks a character that is no hex digit and makes decodeComponent leave the escape alone.
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/// A query component with %XX and '+' decoded; a broken escape stays as is.
std::string decodeComponent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // Both digits are known to exist here: "%41" gives 4 * 16 + 1 = 65, 'A', while a
            // cut-off "%4" is copied as it is.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void parseQuery(const std::string& query, std::map<std::string, std::string>& out) {
    std::size_t start = 0;
    while (start <= query.size()) {
        // At the last pair find gives npos, which min turns into the length; start then passes the
        // end and the loop stops. "a=1&&b" yields "a=1", an empty pair that is skipped, and "b"
        // with an empty value.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its name
            // or value.
            const std::string name = decodeComponent(pair.substr(0, eq));
            const std::string value =
                eq == std::string::npos ? std::string() : decodeComponent(pair.substr(eq + 1));
            out.emplace(name, value);  // the first of repeated names counts
        }
        start = end + 1;
    }
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 426:
            return "Upgrade Required";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

std::string serialise(const WebResponse& response, bool keepAlive) {
    std::string out = "HTTP/1.1 ";
    out.append(std::to_string(response.status)).append(" ").append(reasonPhrase(response.status));
    out.append("\r\nContent-Type: ").append(response.contentType);
    // On a kept connection the client finds the end of the body by this length alone.
    out.append("\r\nContent-Length: ").append(std::to_string(response.body.size()));
    out.append(keepAlive ? "\r\nConnection: keep-alive\r\n" : "\r\nConnection: close\r\n");
    // Names and values are written as they are, so a handler must not put line breaks into them.
    for (const auto& [name, value] : response.headers) {
        out.append(name).append(": ").append(value).append("\r\n");
    }
    out += "\r\n";
    out += response.body;
    return out;
}

WebResponse errorResponse(int status) {
    WebResponse response;
    response.status = status;
    response.body = std::string(reasonPhrase(status)) + "\n";
    return response;
}

}  // namespace

std::string WebRequest::parameter(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

std::string WebRequest::header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

namespace {

/// A comma-separated header list holds `token` (case-insensitive).
bool listHas(const std::string& list, const std::string& token) {
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        // Only the list's items are lowered, so `token` must be given in lower case. Whole items
        // are compared: "keep-alive, Upgrade" holds "upgrade", "upgrade-x" does not.
        if (lower(trim(list.substr(start, end - start))) == token) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// 16 bytes encode to 24 characters: 15 of them give 20, and the last one gives two more and "==".
// So 22 characters come from the alphabet.
bool isBase64Of16Bytes(const std::string& key) {
    if (key.size() != 24 || key.compare(22, 2, "==") != 0) {
        return false;
    }
    for (std::size_t i = 0; i < 22; ++i) {
        const char c = key[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns 0 for an ordinary request, which then goes to the handler; 101 with the complete answer
// in `answer`; or an error status with `answer` untouched. The order decides the status: a request
// with both a bad key and a wrong version gets 400, not 426.
int webSocketHandshake(const WebRequest& request, std::string& answer) {
    if (!listHas(request.header("upgrade"), "websocket")) {
        return 0;
    }
    if (!listHas(request.header("connection"), "upgrade") ||
        !isBase64Of16Bytes(request.header("sec-websocket-key"))) {
        return 400;
    }
    if (request.header("sec-websocket-version") != "13") {
        return 426;
    }
    answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    answer +=
        "Sec-WebSocket-Accept: " + webSocketAccept(request.header("sec-websocket-key")) + "\r\n";
    // Browsers' socket layers ask for "binary"; the stream is the same either way.
    if (listHas(request.header("sec-websocket-protocol"), "binary")) {
        answer += "Sec-WebSocket-Protocol: binary\r\n";
    }
    answer += "\r\n";
    return 101;
}

// Fills `request` from a head that includes its closing empty line. On false, `status` is the code
// to answer with, and the caller closes the connection; on true, `keepAlive` tells whether the
// client allows another request. `status` starts at 400, so the bare returns below mean a bad
// request.
bool parseRequestHead(const std::string& head, WebRequest& request, bool& keepAlive, int& status) {
    status = 400;
    keepAlive = false;
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string::npos) {
        return false;
    }
    const std::string line = head.substr(0, lineEnd);
    const std::size_t sp1 = line.find(' ');
    // npos is passed on as it is, because npos + 1 would wrap to 0 and search the line from its
    // start.
    const std::size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) {
        return false;
    }
    request.method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = line.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // "HTTP/2.0" is a version not served and gives 505; a word that does not begin with
        // "HTTP/" gives 400.
        status = version.rfind("HTTP/", 0) == 0 ? 505 : 400;
        return false;
    }
    if (target.empty() || target[0] != '/') {
        return false;
    }
    const std::size_t question = target.find('?');
    // Without a '?' the position is npos and substr takes the whole target. The path stays
    // undecoded, unlike the query.
    request.path = target.substr(0, question);
    request.query.clear();
    request.headers.clear();
    if (question != std::string::npos) {
        parseQuery(target.substr(question + 1), request.query);
    }
    // The defaults of the two versions: 1.1 stays open unless told to close, 1.0 closes unless
    // asked to stay. A Connection header below can change either.
    keepAlive = version == "HTTP/1.1";
    std::size_t at = lineEnd + 2;
    while (at < head.size()) {
        const std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at) {
            break;  // the empty line that ends the head
        }
        const std::string header = head.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = header.find(':');
        if (colon == std::string::npos || colon == 0) {
            return false;
        }
        const std::string name = lower(header.substr(0, colon));
        const std::string asSent = trim(header.substr(colon + 1));
        // The lowered copy serves the tests below, while the map keeps the value as sent: a
        // WebSocket key is base64, where case counts.
        const std::string value = lower(asSent);
        // emplace keeps the first of repeated headers, but the tests below still see each of them.
        request.headers.emplace(name, asSent);
        if (name == "connection") {
            if (value.find("close") != std::string::npos) {
                keepAlive = false;
            } else if (value.find("keep-alive") != std::string::npos) {
                keepAlive = true;
            }
        } else if ((name == "content-length" && value != "0") || name == "transfer-encoding") {
            // Only bodiless GETs are served; a body would be read as the next
            // request.
            status = 413;
            keepAlive = false;
            return false;
        }
    }
    // Tested after the headers, so a POST with "Content-Length: 5" gets 413 and one without a body
    // gets 405.
    if (request.method != "GET") {
        status = 405;
        return false;
    }
    status = 200;
    return true;
}

// Held by shared_ptr from the server and from each session, so a session that ends late still
// finds its counts and its logger.
struct WebServer::Shared {
    Logger& log;
    std::string name;
    WebLimits limits;
    WebHandler handler;
    WebSocketTaker webSocketTaker;
    asio::ssl::context* tls;
    // Open connections by address. An entry is erased when its count falls to 0, so past clients
    // do not fill the map.
    std::unordered_map<std::string, int> perAddress;
    std::unordered_map<uint64_t, std::function<void()>> closers;  // open sessions
    uint64_t nextId = 1;
    bool stopped = false;

    Shared(Logger& l, std::string n, WebLimits lim, WebHandler h, asio::ssl::context* t)
        : log(l), name(std::move(n)), limits(lim), handler(std::move(h)), tls(t) {}

    // Undoes the count made in WebServer::accept and the closer added in Session::start. It must
    // run once for a session; ended_ sees to that.
    void release(uint64_t id, const std::string& address) {
        closers.erase(id);
        const auto found = perAddress.find(address);
        if (found != perAddress.end() && --found->second <= 0) {
            perAddress.erase(found);
        }
    }
};

namespace {

// One connection. The callbacks waiting in asio hold shared pointers to it and so keep it alive;
// when the last one is gone, so is the session. The stream type picks plain or TLS at compile
// time.
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    Session(std::shared_ptr<WebServer::Shared> shared, Stream stream, uint64_t id,
            std::string address)
        : shared_(std::move(shared)),
          stream_(std::move(stream)),
          deadline_(stream_.get_executor()),
          id_(id),
          address_(std::move(address)) {}

    void start() {
        // shared_from_this needs an owner to exist already, so this work cannot move into the
        // constructor.
        auto self = this->shared_from_this();
        // The map holds a weak pointer, so that being listed does not keep a session alive.
        shared_->closers[id_] = [weak = std::weak_ptr<Session>(self)] {
            if (auto s = weak.lock()) {
                s->end();
            }
        };
        // One deadline covers the TLS handshake and the whole first head; a client that sends byte
        // by byte does not extend it.
        armDeadline(shared_->limits.headTimeout, "no whole request head in time");
        if constexpr (std::is_same_v<Stream, TlsStream>) {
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
        // Closing the socket makes pending operations fail, and their callbacks may call end()
        // again. The flag turns those calls into nothing and keeps release() from counting down
        // twice.
        if (ended_) {
            return;
        }
        ended_ = true;
        deadline_.cancel();
        asio::error_code ignored;
        socket().shutdown(Tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
        shared_->release(id_, address_);
    }

  private:
    Tcp::socket& socket() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            return stream_.next_layer();
        } else {
            return stream_;
        }
    }

    void armDeadline(std::chrono::milliseconds after, const char* what) {
        // Setting a new time cancels the earlier wait, so a session has one deadline at a time;
        // the cancelled wait reports an error, which the callback ignores. `what` is kept as a
        // pointer and must outlive the wait, as a literal does.
        deadline_.expires_after(after);
        deadline_.async_wait([self = this->shared_from_this(), what](const asio::error_code& e) {
            if (!e && !self->ended_) {
                self->shared_->log.line("%s connection from %s closed: %s",
                                        self->shared_->name.c_str(), self->address_.c_str(), what);
                self->end();
            }
        });
    }

    void readHead() {
        // Reading may bring in more than one head. The rest stays in buffer_, and if it already
        // holds a whole head the next call finishes without waiting for the socket. A full buffer
        // without the empty line ends in not_found.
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
        if (error) {
            if (error == asio::error::not_found) {
                answer(errorResponse(431), false);  // a head past the limit
            } else {
                end();
            }
            return;
        }
        // `length` runs through the empty line. Bytes after it, such as the next request or the
        // first WebSocket frames, stay in buffer_.
        const std::string head = buffer_.substr(0, length);
        buffer_.erase(0, length);
        WebRequest request;
        bool keepAlive = false;
        int status = 400;
        ++served_;
        if (!parseRequestHead(head, request, keepAlive, status)) {
            answer(errorResponse(status), false);
            return;
        }
        std::string upgrade;
        const int handshake = webSocketHandshake(request, upgrade);
        if (handshake != 0) {
            // Even a valid upgrade is refused with 400 if there is no taker or the connection is
            // TLS.
            if (handshake != 101 || !shared_->webSocketTaker ||
                !std::is_same_v<Stream, Tcp::socket>) {
                answer(errorResponse(handshake == 101 ? 400 : handshake), false);
            } else {
                handOver(std::move(upgrade));
            }
            return;
        }
        // served_ already counts this request: with a limit of 100, the hundredth answer says
        // "Connection: close".
        keepAlive = keepAlive && served_ < shared_->limits.maxRequestsPerConnection;
        // The handler runs right here on the loop, so the time it takes delays the other
        // connections too.
        answer(shared_->handler(request), keepAlive);
    }

    // Writes the 101 answer, then gives the socket (and any frames already
    // received) to the WebSocket taker; this session is over, and its
    // connection no longer counts against the web side's limits.
    void handOver(std::string upgrade) {
        out_ = std::move(upgrade);
        armDeadline(shared_->limits.headTimeout, "the answer was not taken in time");
        asio::async_write(
            stream_, asio::buffer(out_),
            [self = this->shared_from_this()](const asio::error_code& error, std::size_t) {
                if (self->ended_) {
                    return;
                }
                if (error) {
                    self->end();
                    return;
                }
                // onHead does not come here for TLS, but this function is compiled for both
                // streams, and the taker accepts a plain socket only.
                if constexpr (std::is_same_v<Stream, Tcp::socket>) {
                    // Set by hand, because end() would close the socket that is about to be passed
                    // on. The deadline is cancelled for the same reason: it must not touch a
                    // socket that has gone.
                    self->ended_ = true;
                    self->deadline_.cancel();
                    self->shared_->release(self->id_, self->address_);
                    self->shared_->webSocketTaker(std::move(self->stream_),
                                                  std::move(self->buffer_));
                }
            });
    }

    void answer(const WebResponse& response, bool keepAlive) {
        // Kept in a member since asio::buffer does not copy: the text must stay unchanged until
        // the write's callback.
        out_ = serialise(response, keepAlive);
        armDeadline(shared_->limits.headTimeout, "the answer was not taken in time");
        asio::async_write(stream_, asio::buffer(out_),
                          [self = this->shared_from_this(), keepAlive](
                              const asio::error_code& error, std::size_t) {
                              if (self->ended_) {
                                  return;
                              }
                              if (error || !keepAlive) {
                                  self->end();
                                  return;
                              }
                              // Replaces the deadline of the write. It runs until the next head
                              // has been answered, so that head must arrive whole within the idle
                              // time.
                              self->armDeadline(self->shared_->limits.idleTimeout,
                                                "idle past the keep-alive time-out");
                              self->readHead();
                          });
    }

    std::shared_ptr<WebServer::Shared> shared_;
    Stream stream_;
    asio::steady_timer deadline_;
    uint64_t id_;
    std::string address_;
    std::string buffer_;
    std::string out_;
    int served_ = 0;
    bool ended_ = false;
};

}  // namespace

WebServer::WebServer(asio::io_context& io, Logger& log, std::string name, WebLimits limits,
                     WebHandler handler, asio::ssl::context* tls)
    : shared_(std::make_shared<Shared>(log, std::move(name), limits, std::move(handler), tls)),
      acceptor_(io),
      acceptRetry_(io) {}

// Stopped by its owner on the loop's thread; what is left closes with the
// acceptor and the loop.
WebServer::~WebServer() = default;

bool WebServer::listen(const std::string& address, int port, std::string& error) {
    asio::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        error = "bad bind address " + address;
        return false;
    }
    const Tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        // Set before bind, where it takes effect: a restarted server can take its port again while
        // old connections linger.
        acceptor_.set_option(Tcp::acceptor::reuse_address(true), ec);
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen for " + shared_->name + " on " + address + ":" +
                std::to_string(port) + ": " + ec.message();
        return false;
    }
    // Read back from the socket, since port 0 lets the system choose one.
    port_ = acceptor_.local_endpoint().port();
    // This only queues the first accept; nothing is taken until the loop runs.
    accept();
    return true;
}

void WebServer::setWebSocketTaker(WebSocketTaker taker) {
    // Sessions look it up at the moment of an upgrade, so it also holds for connections that are
    // already open.
    shared_->webSocketTaker = std::move(taker);
}

void WebServer::accept() {
    // The callback keeps a plain `this`, so the server must still exist whenever the loop runs
    // one.
    acceptor_.async_accept([this](const asio::error_code& error, Tcp::socket socket) {
        Shared& d = *shared_;
        if (d.stopped) {
            return;
        }
        if (error) {
            d.log.line("%s accept failed: %s", d.name.c_str(), error.message().c_str());
            // A lasting error, such as running out of descriptors, would otherwise fail again at
            // once and keep the loop spinning.
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](const asio::error_code& e) {
                if (!e && !shared_->stopped) {
                    accept();
                }
            });
            return;
        }
        asio::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        // A peer that has already gone has no address; such connections are counted together under
        // "?".
        const std::string address = ec ? std::string("?") : remote.address().to_string();
        const char* refusal = nullptr;
        // Each open session has one closer, so the size of this map is the number of connections.
        if (d.closers.size() >= static_cast<std::size_t>(d.limits.maxConnections)) {
            refusal = "too many connections";
        } else if (d.perAddress[address] >= d.limits.maxPerAddress) {
            refusal = "too many connections from this address";
        }
        if (refusal != nullptr) {
            // Looking an address up with [] creates a zero entry; it is removed so that refused
            // addresses do not pile up.
            if (d.perAddress[address] == 0) {
                d.perAddress.erase(address);
            }
            d.log.line("%s connection from %s refused: %s", d.name.c_str(), address.c_str(),
                       refusal);
            socket.close(ec);
        } else {
            // Answers are written whole; waiting for an ACK before the next
            // small write would cost a keep-alive request tens of ms.
            socket.set_option(Tcp::no_delay(true), ec);
            ++d.perAddress[address];
            const uint64_t id = d.nextId++;
            if (d.tls != nullptr) {
                std::make_shared<Session<TlsStream>>(shared_, TlsStream(std::move(socket), *d.tls),
                                                     id, address)
                    ->start();
            } else {
                std::make_shared<Session<Tcp::socket>>(shared_, std::move(socket), id, address)
                    ->start();
            }
        }
        // Queued again whether the connection was taken or refused; without this the server would
        // accept just one.
        accept();
    });
}

void WebServer::stop() {
    Shared& d = *shared_;
    if (d.stopped) {
        return;
    }
    // Set before anything is cancelled, so the accept callback and the retry timer find it and do
    // not start another accept.
    d.stopped = true;
    asio::error_code ignored;
    acceptor_.close(ignored);
    acceptRetry_.cancel();
    // A copy is needed: each closer ends its session, and release() then erases the entry from
    // d.closers, which would break a loop over the map itself.
    std::vector<std::function<void()>> closers;
    for (auto& [id, closer] : d.closers) {
        closers.push_back(closer);
    }
    for (auto& closer : closers) {
        closer();
    }
}

}  // namespace mivo::server
