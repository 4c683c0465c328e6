/*
 * Wraps a connection's socket in a Beast WebSocket stream and passes its asynchronous calls on to
 * the caller's callbacks. The constructor sets the limits and the answer's headers, which must be
 * in place before accept() answers the upgrade; reads and writes come after accept() has reported
 * success. Errors reach the callbacks as Beast gives them, and the two static tests sort them.
 */
#include "server/net/WebSocketStream.h"

#include <utility>

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

namespace mivo::server {

namespace websocket = boost::beast::websocket;

// Beast's types stay in here, so code that includes the header does not compile Beast.
struct WebSocketStream::Impl {
    explicit Impl(asio::ip::tcp::socket& socket) : stream(socket) {}
    websocket::stream<asio::ip::tcp::socket&> stream;
};

WebSocketStream::WebSocketStream(asio::ip::tcp::socket& socket, std::size_t maxMessageBytes,
                                 bool binaryProtocol)
    : impl_(std::make_unique<Impl>(socket)) {
    auto& s = impl_->stream;
    s.read_message_max(maxMessageBytes);
    s.binary(true);
    // Each write() leaves as a single frame, whatever its size.
    s.auto_fragment(false);
    // The game's own heartbeat and login deadline time connections out.
    s.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                 websocket::stream_base::none(), false});
    s.set_option(websocket::stream_base::decorator([binaryProtocol](websocket::response_type& r) {
        r.set(boost::beast::http::field::server, "mivo-server");
        if (binaryProtocol) {
            r.set(boost::beast::http::field::sec_websocket_protocol, "binary");
        }
    }));
}

WebSocketStream::~WebSocketStream() = default;

void WebSocketStream::accept(const std::string& head,
                             std::function<void(const asio::error_code&)> done) {
    impl_->stream.async_accept(asio::buffer(head),
                               [done = std::move(done)](const asio::error_code& e) { done(e); });
}

void WebSocketStream::readSome(asio::mutable_buffer into, Done done) {
    impl_->stream.async_read_some(into, std::move(done));
}

void WebSocketStream::write(asio::const_buffer bytes, Done done) {
    impl_->stream.async_write(bytes, std::move(done));
}

bool WebSocketStream::readText() const {
    return impl_->stream.got_text();
}

bool WebSocketStream::isClose(const asio::error_code& error) {
    return error == websocket::error::closed;
}

bool WebSocketStream::isProtocolError(const asio::error_code& error) {
    // A close has this category too, so isClose() has to be asked first where the two are to be
    // told apart.
    static const asio::error_code kBeastWebSocket = websocket::error::closed;
    return error.category() == kBeastWebSocket.category() ||
           error == websocket::condition::protocol_violation ||
           error == websocket::condition::handshake_failed;
}

}  // namespace mivo::server
