#include "server/net/Connection.h"

#include "server/core/Logger.h"
#include "server/wire/RequestParser.h"

namespace mivo::server {

Connection::Connection(asio::ip::tcp::socket socket, uint64_t id, Logger& log,
                       std::size_t maxQueueBytes, ConnectionListener& listener)
    : socket_(std::move(socket)),
      id_(id),
      log_(log),
      maxQueueBytes_(maxQueueBytes),
      listener_(listener),
      opened_(std::chrono::steady_clock::now()),
      lastReceived_(opened_) {
    asio::error_code ec;
    const auto endpoint = socket_.remote_endpoint(ec);
    address_ = ec ? std::string("?") : endpoint.address().to_string();
    remote_ = ec ? address_ : address_ + ":" + std::to_string(endpoint.port());
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void Connection::start() {
    log_.line("connection %llu opened from %s", static_cast<unsigned long long>(id_),
              remote_.c_str());
    readMore();
}

void Connection::readMore() {
    socket_.async_read_some(
        asio::buffer(readBuffer_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
            self->onRead(error, count);
        });
}

void Connection::onRead(const asio::error_code& error, std::size_t count) {
    if (closed_) {
        return;
    }
    if (error) {
        if (error == asio::error::eof) {
            close(pending_.empty() ? "closed by the client"
                                   : "closed by the client in the middle of a message");
        } else {
            close("read failed: " + error.message());
        }
        return;
    }
    lastReceived_ = std::chrono::steady_clock::now();
    pending_.insert(pending_.end(), readBuffer_.begin(), readBuffer_.begin() + count);
    decodePending();
    if (!closed_) {
        readMore();
    }
}

void Connection::decodePending() {
    std::size_t offset = 0;
    while (!closed_) {
        const ParseResult parsed = parseRequest(std::span<const uint8_t>(pending_).subspan(offset));
        if (parsed.status == ParseStatus::NeedMore) {
            break;
        }
        if (parsed.status == ParseStatus::Invalid) {
            close("bad input: " + parsed.error);
            return;
        }
        offset += parsed.consumed;
        listener_.onRequest(*this, parsed.request);
    }
    if (!closed_) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
}

void Connection::send(std::string bytes) {
    if (closed_) {
        return;
    }
    if (queuedBytes() + bytes.size() > maxQueueBytes_) {
        close("write queue over " + std::to_string(maxQueueBytes_) +
              " bytes: the client does not read");
        return;
    }
    outbox_ += bytes;
    flush();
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
                          self->inflight_.clear();
                          if (self->closed_) {
                              return;
                          }
                          if (error) {
                              self->close("write failed: " + error.message());
                              return;
                          }
                          self->flush();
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
