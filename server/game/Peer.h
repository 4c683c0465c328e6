#pragma once
// The game's view of one client connection: somewhere to send bytes, and a
// way to end it. Implemented by the network layer; every member is used on
// the server's network thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace mivo::server {

class Peer {
  public:
    virtual ~Peer() = default;
    /// Queue a whole message (or several) for sending.
    virtual void send(std::string bytes) = 0;
    /// End the connection; `reason` goes into its one closing log line.
    virtual void close(std::string_view reason) = 0;
    /// A last message, then close(): it depends on no database change, so
    /// it goes at once rather than with what this turn staged.
    virtual void sendAndClose(std::string bytes, std::string_view reason) {
        send(std::move(bytes));
        close(reason);
    }
    virtual uint64_t connectionId() const = 0;
    /// The remote address without the port ("127.0.0.1"); "?" when unknown.
    virtual const std::string& remoteAddress() const = 0;
    virtual bool isClosed() const = 0;

    /// The uid bound by "<#CONNECT#>"; 0 before the login.
    int32_t uid() const { return uid_; }
    void bindUid(int32_t uid) { uid_ = uid; }

    /// The client asked for a challenge ("<#CHALLENGE#>"): it speaks the
    /// messages beyond the phone's protocol and gets those answers; a
    /// connection that never did gets exactly the phone's bytes.
    bool announced() const { return announced_; }
    void markAnnounced() { announced_ = true; }

  private:
    int32_t uid_ = 0;
    bool announced_ = false;
};

}  // namespace mivo::server
