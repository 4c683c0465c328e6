#pragma once
// A small blocking client of the game protocol for tests: it encodes
// requests the way the game client does and decodes every server message by
// the game client's own field tables, written here independently of the
// server's code. Real sockets on loopback; every wait has a time-out.
// One thread per client.

#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/WireBytes.h"

namespace mivo::servertest {

using namespace std::chrono_literals;

/// Encodings of the protocol's primitives, as the game client writes them
/// (tests/support/WireBytes.h, the tests' one encoder).
using mivo::test::encodeInt;
using mivo::test::encodeRequest;
using mivo::test::encodeText;

/// One decoded server message. `fields` holds every field in wire order;
/// ints and texts are also kept apart for easy reading.
struct Message {
    std::string tag;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::string raw;  // the message's exact bytes

    int32_t i(std::size_t index) const { return ints.at(index); }
    const std::string& t(std::size_t index) const { return texts.at(index); }
};

enum class DecodeStatus { Complete, NeedMore, Unknown };

/// Decode the first server message in `bytes` by the game client's tables;
/// on Complete, `consumed` bytes make it up. Unknown: a tag the client does
/// not know, or a length it would never accept. `accounts`: the client asked
/// for a challenge, and so also knows the account messages.
DecodeStatus decodeMessage(std::string_view bytes, Message& message, std::size_t& consumed,
                           bool accounts = false);

class WireClient {
  public:
    WireClient() = default;
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool connect(int port);
    /// connect() and "<#CONNECT#>" uid, then wait for "<#OK#>".
    bool login(int port, int32_t uid);
    void disconnect();
    /// Close with a reset (RST) instead of an orderly end: the peer's next
    /// read or write fails.
    void reset();
    bool connected() const { return fd_ >= 0; }
    /// The socket, for tests that need it non-blocking.
    int descriptor() const { return fd_; }
    /// The port this client's connection comes from (0 when not connected).
    int localPort() const;

    void sendRaw(std::string_view bytes);
    void send(std::string_view tag, std::initializer_list<int32_t> ints = {});

    /// The next message, whatever it is; nothing on time-out or close.
    std::optional<Message> next(std::chrono::milliseconds timeout = 2000ms);
    /// The next message with `tag`; messages before it are kept in
    /// skipped(). Nothing on time-out or close.
    std::optional<Message> waitFor(std::string_view tag,
                                   std::chrono::milliseconds timeout = 2000ms);
    /// True when no message arrives within `window`.
    bool quietFor(std::chrono::milliseconds window);
    /// True when the server closes the connection within `timeout`
    /// (messages before the close are dropped).
    bool closedByServer(std::chrono::milliseconds timeout = 2000ms);
    /// Exactly `count` raw bytes, or nothing.
    std::optional<std::string> readBytes(std::size_t count,
                                         std::chrono::milliseconds timeout = 2000ms);

    std::vector<Message>& skipped() { return skipped_; }
    /// From now on the account messages are known too (the client has
    /// asked, or is about to ask, for a challenge).
    void announce() { announced_ = true; }
    /// The last tag received that the game client would not know.
    const std::string& unknownTag() const { return unknownTag_; }
    /// Shrink the socket's receive buffer (before connect) to make a slow reader.
    void setReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }
    /// Connect from this loopback address (before connect), e.g. "127.0.0.2",
    /// to play another host.
    void setSourceAddress(std::string address) { sourceAddress_ = std::move(address); }

  private:
    bool fill(std::size_t count, std::chrono::steady_clock::time_point deadline);
    std::optional<Message> decode(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    int receiveBuffer_ = 0;
    std::string sourceAddress_;
    bool eof_ = false;
    bool announced_ = false;
    std::string buffer_;
    std::vector<Message> skipped_;
    std::string unknownTag_;
};

}  // namespace mivo::servertest
