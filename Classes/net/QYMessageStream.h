#pragma once
// QYMessageStream: the incoming side of a connection whose bytes arrive as
// events (the browser's WebSocket) instead of through blocking reads. The
// bytes are kept until a whole message is there; each message is handed to
// the same dispatcher the receive thread uses (QYMessageDispatcher), whose
// reads are then served from the kept bytes.
//
// Messages carry no length, so a message is only known to be whole once its
// handler has read every field. When the bytes run out in the middle, the
// handler sees a cut message (it changes nothing and posts nothing, as for a
// lost connection) and the message is read again from its first byte when
// more bytes arrive.
//
// One thread (the one that feeds it). While feed runs, QYBNSocketUitl's
// receive primitives on that thread read from this stream.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class QYMessageStream {
  public:
    QYMessageStream() = default;
    QYMessageStream(const QYMessageStream&) = delete;
    QYMessageStream& operator=(const QYMessageStream&) = delete;

    /// Appends `bytes` and dispatches every message that is now whole, in
    /// order. False once the stream has ended (a bad length or count closed
    /// the connection): later bytes are dropped.
    bool feed(std::string_view bytes);
    /// Bytes kept for a message not yet whole.
    std::size_t pending() const { return bytes_.size() - consumed_; }
    /// Ends the stream (the connection was closed while it was being read).
    void end() { ended_ = true; }
    bool ended() const { return ended_; }

    /// The stream being fed on this thread, or null.
    static QYMessageStream* active();

    /// For the receive primitives while active: the next `size` bytes of
    /// the message being read; std::nullopt when they have not all arrived
    /// (the message is then cut) or the stream ended.
    std::optional<std::string> take(int size);
    /// Every field read so far in the current message was there whole.
    bool whole() const { return !cut_ && !ended_; }

  private:
    std::string bytes_;
    std::size_t consumed_ = 0;  // bytes of messages already dispatched
    std::size_t read_ = 0;      // read position inside the current message
    bool cut_ = false;
    bool ended_ = false;
};
