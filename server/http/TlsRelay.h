#pragma once
// The HTTPS port's WebSocket door. TLS is the web side's: the session's
// state lives in an ssl::stream bound to the web side's event loop, and Asio
// cannot move it to another loop. So the web side keeps it and relays the
// plain bytes both ways over a socket pair whose other end goes to the game
// loop, which serves it like the HTTP port's door (Beast's WebSocket over
// it). Each way holds one piece of at most 16 KiB at a time and reads the
// next only when the last is written, so a client that does not read backs
// up into the game loop's write queue, which bounds it; a piece not taken
// within the time-out ends the relay. All members run on the web side's
// thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>

#include "server/net/AsioSsl.h"

namespace mivo::server {

class TlsRelay : public std::enable_shared_from_this<TlsRelay> {
  public:
    using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

    TlsRelay(TlsStream tls, asio::local::stream_protocol::socket inner,
             std::chrono::milliseconds writeTimeout);

    void start();
    /// Close both sides (idempotent).
    void stop();

  private:
    void pumpUp();    // client → game loop
    void pumpDown();  // game loop → client
    void armDeadline();

    TlsStream tls_;
    asio::local::stream_protocol::socket inner_;
    asio::steady_timer deadline_;
    std::chrono::milliseconds writeTimeout_;
    std::array<char, 16 * 1024> up_{};
    std::array<char, 16 * 1024> down_{};
    int writing_ = 0;  // pieces being written to the client
    bool stopped_ = false;
};

}  // namespace mivo::server
