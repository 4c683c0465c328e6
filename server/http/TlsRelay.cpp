/*
 * Copies bytes between a TLS connection and a local socket with two independent loops, one for
 * each direction. Each loop reads a piece, writes it whole and only then reads again, so its
 * buffer is never overwritten during a write. An end of stream or an error in either loop stops
 * both. Pending handlers hold shared pointers to the relay, so it lives until the last of them has
 * run.
 */
#include "server/http/TlsRelay.h"

#include <utility>

namespace mivo::server {

TlsRelay::TlsRelay(TlsStream tls, asio::local::stream_protocol::socket inner,
                   std::chrono::milliseconds writeTimeout)
    : tls_(std::move(tls)),
      inner_(std::move(inner)),
      deadline_(inner_.get_executor()),
      writeTimeout_(writeTimeout) {}

// The relay must already be owned by a shared_ptr, because both pumps call shared_from_this().
void TlsRelay::start() {
    pumpUp();
    pumpDown();
}

void TlsRelay::stop() {
    if (stopped_) {
        return;
    }
    // Set before the sockets close: the reads and writes this aborts complete later, see the flag
    // and call stop() again, which then returns at once.
    stopped_ = true;
    deadline_.cancel();
    asio::error_code ignored;
    inner_.shutdown(asio::socket_base::shutdown_both, ignored);
    inner_.close(ignored);
    tls_.next_layer().shutdown(asio::socket_base::shutdown_both, ignored);
    tls_.next_layer().close(ignored);
}

void TlsRelay::pumpUp() {
    tls_.async_read_some(asio::buffer(up_),
                         [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                             if (self->stopped_ || error) {
                                 self->stop();
                                 return;
                             }
                             asio::async_write(self->inner_, asio::buffer(self->up_.data(), n),
                                               [self](const asio::error_code& e, std::size_t) {
                                                   if (self->stopped_ || e) {
                                                       self->stop();
                                                       return;
                                                   }
                                                   self->pumpUp();
                                               });
                         });
}

void TlsRelay::pumpDown() {
    inner_.async_read_some(asio::buffer(down_), [self = shared_from_this()](
                                                    const asio::error_code& error, std::size_t n) {
        if (self->stopped_ || error) {
            self->stop();
            return;
        }
        // Counted before the timer is armed, so a deadline that fires can tell a write still under
        // way from a finished one.
        ++self->writing_;
        self->armDeadline();
        asio::async_write(self->tls_, asio::buffer(self->down_.data(), n),
                          [self](const asio::error_code& e, std::size_t) {
                              --self->writing_;
                              if (self->stopped_ || e) {
                                  self->stop();
                                  return;
                              }
                              self->deadline_.cancel();
                              self->pumpDown();
                          });
    });
}

// Only a write to the client is timed: reading waits on the client or on
// the game loop, whose own deadlines (login, heartbeat) end the connection.
void TlsRelay::armDeadline() {
    deadline_.expires_after(writeTimeout_);
    deadline_.async_wait([self = shared_from_this()](const asio::error_code& e) {
        // cancel() cannot call back a handler that is already queued, and such a handler runs
        // without an error; the count keeps it from ending the relay after the write is done.
        if (!e && self->writing_ > 0) {
            self->stop();
        }
    });
}

}  // namespace mivo::server
