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
    socket_.async_wait(
        asio::socket_base::wait_read,
        [self = shared_from_this()](const asio::error_code& error) { self->onReadable(error); });
}

void Connection::onReadable(const asio::error_code& error) {
    if (closed_) {
        return;
    }
    if (error) {
        close("read failed: " + error.message());
        return;
    }
    // One read per wake-up, so that a client sending without pause cannot
    // keep the thread from the others.
    asio::error_code readError;
    const std::size_t count =
        socket_.read_some(asio::buffer(scratch_.data(), scratch_.size()), readError);
    if (readError == asio::error::would_block || readError == asio::error::try_again) {
        readMore();
        return;
    }
    if (readError) {
        if (readError == asio::error::eof) {
            const bool midFrame = webSocket_ && webSocket_->inFrame();
            close(pending_.empty() && !midFrame
                      ? "closed by the client"
                      : "closed by the client in the middle of a message");
        } else {
            close("read failed: " + readError.message());
        }
        return;
    }
    take(std::span<const uint8_t>(scratch_.data(), count));
    if (!closed_) {
        readMore();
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
    if (closeAfterWrites_ && !writing_) {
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
    if (writing_ || outbox_.empty() || closed_) {
        return;
    }
    inflight_.swap(outbox_);
    outbox_.clear();
    writing_ = true;
    asio::async_write(socket_, asio::buffer(inflight_),
                      [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                          self->writing_ = false;
                          // Give the memory back: most connections are idle
                          // between answers.
                          self->inflight_ = std::string();
                          if (self->closed_) {
                              return;
                          }
                          if (error) {
                              self->close("write failed: " + error.message());
                              return;
                          }
                          self->flush();
                          if (self->closeAfterWrites_ && !self->writing_) {
                              self->close("closed by the client");
                          }
                      });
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
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    listener_.onClosed(*this);
}

}  // namespace mivo::server
