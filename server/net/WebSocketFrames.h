#pragma once
// The WebSocket door's framing (RFC 6455, server side). A browser cannot
// open a TCP connection, so the page's game connection arrives as a
// WebSocket whose binary frames carry exactly the bytes of the TCP port's
// stream; frame boundaries mean nothing (a message may span frames and a
// frame may hold several messages), so payloads are handed on as they come
// and fragmented messages need no reassembly.
//
// The reader refuses what a conforming browser never sends, and the
// connection ends on the first refusal: an unmasked frame, reserved bits
// or opcodes, a text frame (the stream is bytes), a control frame that is
// fragmented or longer than 125 bytes, a continuation with nothing to
// continue, a payload length in more bytes than needed or with its top bit
// set, or a frame longer than the limit. A ping is answered with a pong;
// a close frame ends the stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::server {

/// The value of Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string webSocketAccept(const std::string& key);

/// One server-to-client frame: FIN set, unmasked.
std::string webSocketFrame(uint8_t opcode, std::string_view payload);

inline constexpr uint8_t kWsContinuation = 0x0;
inline constexpr uint8_t kWsText = 0x1;
inline constexpr uint8_t kWsBinary = 0x2;
inline constexpr uint8_t kWsClose = 0x8;
inline constexpr uint8_t kWsPing = 0x9;
inline constexpr uint8_t kWsPong = 0xA;

class WebSocketReader {
  public:
    enum class Status { Ok, Closed, Invalid };

    struct Result {
        Status status = Status::Ok;
        std::string error;    ///< why, for Invalid
        std::string replies;  ///< frames to send back (pongs, the close answer)
    };

    explicit WebSocketReader(std::size_t maxFramePayload) : maxFramePayload_(maxFramePayload) {}

    /// Reads `bytes` (any split); appends the binary payload bytes to
    /// `stream`. After Closed or Invalid nothing more is read.
    Result feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& stream);

    /// A frame has begun and not ended.
    bool inFrame() const { return !header_.empty() || inPayload_; }

  private:
    bool parseHeader(Result& result);

    std::size_t maxFramePayload_;
    std::vector<uint8_t> header_;  // bytes of a header not yet complete
    uint8_t opcode_ = 0;
    uint8_t mask_[4] = {};
    uint64_t remaining_ = 0;   // payload bytes of the current frame still to come
    uint64_t maskOffset_ = 0;  // payload bytes of the current frame already read
    bool inMessage_ = false;   // a fragmented binary message is open
    std::string control_;      // payload of the current control frame
    bool inPayload_ = false;   // the header is read; payload bytes follow
    bool done_ = false;
};

}  // namespace mivo::server
