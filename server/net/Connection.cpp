#include "server/net/Connection.h"

#include <utility>

#include "server/core/Logger.h"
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
    socket_.non_blocking(true, ec);
}

void Connection::useWebSocketFraming(WebSocketFraming framing) {
    webSocket_ = std::make_unique<WebSocketReader>(framing.maxFramePayload);
    earlyBytes_ = std::move(framing.received);
}

void Connection::start() {
    log_.line("connection %llu opened from %s%s", static_cast<unsigned long long>(id_),
              remote_.c_str(), webSocket_ ? " (WebSocket)" : "");
    if (!earlyBytes_.empty()) {
        const std::string early = std::exchange(earlyBytes_, {});
        take(std::span(reinterpret_cast<const uint8_t*>(early.data()), early.size()));
        if (closed_) {
            return;
        }
    }
    readMore();
}

void Connection::readMore() {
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
    if (count == inbox_.size()) {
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
    if (error == asio::error::eof) {
        const bool midFrame = webSocket_ && webSocket_->inFrame();
        close(pending_.empty() && !midFrame ? "closed by the client"
                                            : "closed by the client in the middle of a message");
    } else {
        close("read failed: " + error.message());
    }
}

void Connection::take(std::span<const uint8_t> received) {
    lastReceived_ = std::chrono::steady_clock::now();
    std::vector<uint8_t> unframed;
    WebSocketReader::Result frames;
    if (webSocket_) {
        frames = webSocket_->feed(received, unframed);
        if (frames.status == WebSocketReader::Status::Invalid) {
            close("bad WebSocket frame: " + frames.error);
            return;
        }
        received = unframed;
    }
    if (pending_.empty()) {
        keepRest(received.subspan(decode(received)));
    } else {
        pending_.insert(pending_.end(), received.begin(), received.end());
        const std::vector<uint8_t> joined = std::move(pending_);
        pending_ = {};
        keepRest(std::span<const uint8_t>(joined).subspan(decode(joined)));
    }
    if (!webSocket_ || closed_) {
        return;
    }
    // Pongs and the close answer are the door's own: they wait for nothing.
    if (!frames.replies.empty()) {
        outbox_ += frames.replies;
    }
    if (frames.status == WebSocketReader::Status::Closed) {
        closeAfterWrites_ = true;
    }
    flush();
    if (closeAfterWrites_ && !writing_ && outbox_.empty()) {
        close("closed by the client");
    }
}

std::size_t Connection::decode(std::span<const uint8_t> bytes) {
    std::size_t offset = 0;
    while (!closed_) {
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
    std::size_t bytes = staged_.size() + outbox_.size() + inflight_.size();
    for (const Held& h : held_) {
        bytes += h.bytes.size();
    }
    return bytes;
}

void Connection::send(std::string bytes) {
    if (closed_ || closeAfterWrites_) {
        return;
    }
    if (webSocket_) {
        bytes = webSocketFrame(kWsBinary, bytes);
    }
    if (queuedBytes() + bytes.size() > maxQueueBytes_) {
        close("write queue over " + std::to_string(maxQueueBytes_) +
              " bytes: the client does not read");
        return;
    }
    if (listener_.staging()) {
        if (staged_.empty()) {
            listener_.onStaged(*this);
        }
        staged_ += bytes;
        return;
    }
    deliver(std::move(bytes), 0);
}

void Connection::sendAndClose(std::string bytes, std::string_view reason) {
    // Nothing goes after a WebSocket close frame being answered.
    if (!closed_ && !closeAfterWrites_) {
        outbox_ += webSocket_ ? webSocketFrame(kWsBinary, bytes) : bytes;
    }
    close(reason);
}

void Connection::releaseStaged(uint64_t change) {
    if (!closed_ && !staged_.empty()) {
        deliver(std::exchange(staged_, {}), change);
    }
}

void Connection::deliver(std::string bytes, uint64_t change) {
    if (change == 0 && held_.empty()) {
        outbox_ += bytes;
        flush();
        return;
    }
    // Behind what is held already, in order.
    if (!held_.empty() && change <= held_.back().change) {
        held_.back().bytes += bytes;
        return;
    }
    held_.push_back({change, std::move(bytes)});
    if (held_.size() == 1) {
        listener_.onHolding(*this);
    }
}

void Connection::flush() {
    if (writing_ || outbox_.empty() || closed_ || flushWanted_) {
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
    if (outbox_.empty()) {
        afterWrites();
        return;
    }
    // Most answers fit the socket's buffer and leave in this one call; only
    // the rest of a partial write waits for the socket.
    asio::error_code error;
    const std::size_t written = socket_.write_some(asio::buffer(outbox_), error);
    if (error && error != asio::error::would_block && error != asio::error::try_again) {
        close("write failed: " + error.message());
        return;
    }
    if (!error && written == outbox_.size()) {
        outbox_ = std::string();  // most connections are idle between answers
        afterWrites();
        return;
    }
    inflight_ = error ? std::move(outbox_) : outbox_.substr(written);
    outbox_ = std::string();
    writing_ = true;
    asio::async_write(socket_, asio::buffer(inflight_),
                      [self = shared_from_this()](const asio::error_code& e, std::size_t) {
                          self->writing_ = false;
                          self->inflight_ = std::string();
                          if (self->closed_) {
                              return;
                          }
                          if (e) {
                              self->close("write failed: " + e.message());
                              return;
                          }
                          self->writeNow();
                      });
}

void Connection::afterWrites() {
    if (closeAfterWrites_) {
        close("closed by the client");
    }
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
    if (!writing_ && !outbox_.empty()) {
        // What was due at the end of this turn still goes, as far as the
        // socket takes it without waiting.
        socket_.write_some(asio::buffer(outbox_), ignored);
    }
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    listener_.onClosed(*this);
}

}  // namespace mivo::server
