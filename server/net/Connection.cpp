#include "server/net/Connection.h"

#include <utility>

#include "server/core/Logger.h"
#include "server/net/WebSocketStream.h"
#include "server/wire/RequestParser.h"

namespace mivo::server {

Connection::Connection(asio::ip::tcp::socket socket, uint64_t id, Logger& log,
                       std::size_t maxQueueBytes, ConnectionListener& listener,
                       std::span<uint8_t> scratch)
    : socket_(std::move(socket)),
      id_(id),
      log_(log),
      maxQueueBytes_(maxQueueBytes),
      listener_(listener),
      scratch_(scratch),
      opened_(std::chrono::steady_clock::now()),
      lastReceived_(opened_) {
    asio::error_code ec;
    const auto endpoint = socket_.remote_endpoint(ec);
    address_ = ec ? std::string("?") : endpoint.address().to_string();
    remote_ = ec ? address_ : address_ + ":" + std::to_string(endpoint.port());
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    // Makes the direct read_some and write_some calls below return would_block at once instead of
    // stalling the loop's thread.
    socket_.non_blocking(true, ec);
}

Connection::~Connection() = default;

void Connection::useWebSocketFraming(WebSocketFraming framing) {
    webSocket_ =
        std::make_unique<WebSocketStream>(socket_, framing.maxMessageBytes, framing.binaryProtocol);
    upgradeHead_ = std::move(framing.head);
    if (!framing.address.empty() && framing.address != address_) {
        // A proxy's forwarded address, or the web side's TLS relay: a local
        // socket pair, whose peer has no IP address.
        asio::error_code ec;
        const auto own = socket_.remote_endpoint(ec);
        const std::string via = ec || own.address().is_unspecified() ? "the TLS relay" : remote_;
        address_ = std::move(framing.address);
        remote_ = address_ + " (by way of " + via + ")";
    }
}

void Connection::useClientAddress(std::string address) {
    if (address != address_) {
        remote_ = address + " (through " + remote_ + ")";
        address_ = std::move(address);
    }
}

void Connection::start() {
    log_.line("connection %llu opened from %s%s", static_cast<unsigned long long>(id_),
              remote_.c_str(), webSocket_ ? " (WebSocket)" : "");
    if (webSocket_) {
        // The 101 answer (or Beast's refusal) is written here, then the
        // first frames are read, some perhaps already in the head's bytes.
        webSocket_->accept(upgradeHead_, [self = shared_from_this()](const asio::error_code& e) {
            self->upgradeHead_ = std::string();
            if (self->closed_) {
                return;
            }
            if (e) {
                self->close("WebSocket handshake failed: " + e.message());
                return;
            }
            self->readMore();
        });
        return;
    }
    readMore();
}

void Connection::readWebSocket() {
    webSocket_->readSome(
        asio::buffer(inbox_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
            if (!self->closed_ && !error && self->webSocket_->readText()) {
                self->close("bad WebSocket frame: a text message (the stream is bytes)");
                return;
            }
            self->onRead(error, count);
        });
}

void Connection::readMore() {
    if (webSocket_) {
        readWebSocket();
        return;
    }
    socket_.async_read_some(
        asio::buffer(inbox_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
            self->onRead(error, count);
        });
}

void Connection::onRead(const asio::error_code& error, std::size_t count) {
    if (closed_) {
        return;
    }
    if (error) {
        readFailed(error);
        return;
    }
    take(std::span<const uint8_t>(inbox_.data(), count));
    if (closed_) {
        return;
    }
    if (count == inbox_.size() && !webSocket_) {
        // More may wait: one read takes it in large pieces. Only one, so
        // that a client sending without pause cannot keep the thread from
        // the others.
        asio::error_code readError;
        const std::size_t more =
            socket_.read_some(asio::buffer(scratch_.data(), scratch_.size()), readError);
        if (readError && readError != asio::error::would_block &&
            readError != asio::error::try_again) {
            readFailed(readError);
            return;
        }
        if (!readError) {
            take(std::span<const uint8_t>(scratch_.data(), more));
            if (closed_) {
                return;
            }
        }
    }
    readMore();
}

void Connection::readFailed(const asio::error_code& error) {
    const bool ended = error == asio::error::eof ||
                       (webSocket_ && WebSocketStream::isClose(error));  // a close frame
    if (webSocket_ && !ended && WebSocketStream::isProtocolError(error)) {
        close("bad WebSocket frame: " + error.message());
    } else if (ended) {
        close(pending_.empty() ? "closed by the client"
                               : "closed by the client in the middle of a message");
    } else {
        close("read failed: " + error.message());
    }
}

void Connection::take(std::span<const uint8_t> received) {
    // Only the stream's bytes are signs of life: a WebSocket's pings never
    // get here, so a client that only pings ends at the heartbeat time-out.
    lastReceived_ = std::chrono::steady_clock::now();
    if (silent_ && !received.empty()) {
        silent_ = false;
        listener_.onFirstBytes(*this);
    }
    if (pending_.empty()) {
        keepRest(received.subspan(decode(received)));
    } else {
        pending_.insert(pending_.end(), received.begin(), received.end());
        const std::vector<uint8_t> joined = std::move(pending_);
        pending_ = {};
        keepRest(std::span<const uint8_t>(joined).subspan(decode(joined)));
    }
}

std::size_t Connection::decode(std::span<const uint8_t> bytes) {
    std::size_t offset = 0;
    while (!closed_ && !closing_) {
        const ParseResult parsed = parseRequest(bytes.subspan(offset));
        if (parsed.status == ParseStatus::NeedMore) {
            break;
        }
        if (parsed.status == ParseStatus::Invalid) {
            close("bad input: " + parsed.error);
            break;
        }
        offset += parsed.consumed;
        listener_.onRequest(*this, parsed.request);
    }
    return offset;
}

void Connection::keepRest(std::span<const uint8_t> rest) {
    if (!closed_) {
        pending_.assign(rest.begin(), rest.end());
    }
}

std::size_t Connection::queuedBytes() const {
    return out_.bytes();
}

void Connection::send(std::string bytes) {
    if (closed_ || closing_) {
        return;
    }
    if (queuedBytes() + bytes.size() > maxQueueBytes_) {
        close("write queue over " + std::to_string(maxQueueBytes_) +
              " bytes: the client does not read");
        return;
    }
    if (listener_.staging()) {
        if (!out_.hasStaged()) {
            listener_.onStaged(*this);
        }
        out_.stage(bytes);
        return;
    }
    deliver(std::move(bytes), 0);
}

void Connection::sendAndClose(std::string bytes, std::string_view reason) {
    if (closed_ || closing_) {
        return;
    }
    // The last message depends on no change: it goes behind what is ready,
    // ahead of what is staged or held, which never goes.
    out_.addReady(bytes);
    if (!writing_ && !webSocket_) {
        close(reason);  // writes what is ready as far as the socket takes it
        return;
    }
    // A write under way, or a WebSocket's (always asynchronous): the
    // connection takes no more requests and closes once it is written.
    closing_ = true;
    closingReason_ = std::string(reason);
    writeNow();
}

void Connection::releaseStaged(uint64_t change) {
    if (!closed_ && out_.hasStaged()) {
        afterPass(out_.passStaged(change));
    }
}

void Connection::deliver(std::string bytes, uint64_t change) {
    afterPass(out_.pass(std::move(bytes), change));
}

void Connection::afterPass(OutboundQueue::Passed passed) {
    if (passed == OutboundQueue::Passed::Ready) {
        flush();
    } else if (passed == OutboundQueue::Passed::FirstHeld) {
        listener_.onHolding(*this);
    }
}

void Connection::flush() {
    if (writing_ || out_.ready().empty() || closed_ || flushWanted_) {
        return;
    }
    flushWanted_ = true;
    listener_.onFlushWanted(*this);
}

void Connection::writeNow() {
    flushWanted_ = false;
    if (writing_ || closed_) {
        return;
    }
    if (out_.ready().empty()) {
        return;
    }
    if (webSocket_) {
        writeWebSocket();
        return;
    }
    // Most answers fit the socket's buffer and leave in this one call; only
    // the rest of a partial write waits for the socket.
    asio::error_code error;
    const std::size_t written = socket_.write_some(asio::buffer(out_.ready()), error);
    if (error && error != asio::error::would_block && error != asio::error::try_again) {
        close("write failed: " + error.message());
        return;
    }
    if (out_.wrote(error ? 0 : written)) {
        return;
    }
    writing_ = true;
    asio::async_write(
        socket_, asio::buffer(out_.inflight()),
        [self = shared_from_this()](const asio::error_code& e, std::size_t) { self->written(e); });
}

// What is queued leaves as one binary message; what is queued meanwhile
// waits for the next.
void Connection::writeWebSocket() {
    out_.wrote(0);
    writing_ = true;
    webSocket_->write(
        asio::buffer(out_.inflight()),
        [self = shared_from_this()](const asio::error_code& e, std::size_t) { self->written(e); });
}

void Connection::written(const asio::error_code& error) {
    writing_ = false;
    out_.inflightDone();
    if (closed_) {
        return;
    }
    if (error) {
        close("write failed: " + error.message());
        return;
    }
    if (closing_ && out_.ready().empty()) {
        close(closingReason_);
        return;
    }
    writeNow();
}

void Connection::close(std::string_view reason) {
    if (closed_) {
        return;
    }
    auto keepAlive = shared_from_this();
    closed_ = true;
    if (uid() != 0) {
        log_.line("connection %llu (uid %d) closed: %.*s", static_cast<unsigned long long>(id_),
                  uid(), static_cast<int>(reason.size()), reason.data());
    } else {
        log_.line("connection %llu closed: %.*s", static_cast<unsigned long long>(id_),
                  static_cast<int>(reason.size()), reason.data());
    }
    asio::error_code ignored;
    if (!writing_ && !out_.ready().empty() && !webSocket_) {
        // What was due at the end of this turn still goes, as far as the
        // socket takes it without waiting.
        socket_.write_some(asio::buffer(out_.ready()), ignored);
    }
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    listener_.onClosed(*this);
}

}  // namespace mivo::server
