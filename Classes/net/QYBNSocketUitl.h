#pragma once
// QYBNSocketUitl: the one TCP connection to the game server, its receive
// thread and heartbeat thread, and the wire encodings.
//
// Wire: an int is 4 bytes little-endian; a text is an int byte length and
// that many UTF-8 bytes; a message is a text tag and its fields. There is no
// framing beyond that, so the receiver must know every tag's fields.
//
// Threads:
// - main thread: connectServer, loginServer and every send (QYNetControl
//   and the heartbeat's queued function), so the parts of two messages never
//   interleave;
// - the receive thread of a connection: every receive primitive and the
//   dispatcher (QYMessageDispatcher);
// - the heartbeat thread: reads the wall clock, queues, waits.
// closeConnect and hasSendError may be called from any thread.
//
// Where the platform delivers socket arrivals and timers as events
// (engine::PlatformEvents: the browser, whose main thread must never block)
// there are no receive and heartbeat threads: the arrivals feed the
// connection's QYMessageStream, which runs the same dispatcher on the main
// thread, and a timer queues the heartbeat at the same interval.
//
// Each connection is its own object. A receive thread reads and closes only
// the socket of the connection it was started for, and a closeConnect made on
// that thread after a newer connection exists leaves the newer one alone.
// closeConnect shuts the socket down, so a read blocked on it returns at once;
// the descriptor is released when its receive loop and any send in progress
// are done with it, so its number is never reused under them.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/QYLoginBackoff.h"

class QYBNSocketUitl {
  public:
    /// Longest text the receiver accepts; a longer length is treated like a
    /// negative one (the stream is out of step).
    static constexpr int kMaxTextLength = 1 << 20;

    /// Descriptor of the current connection's socket; 0 once its receive loop
    /// has ended.
    static std::atomic<int> _socketHandle;
    /// A connection is established; the receive and heartbeat loops run while
    /// it is set.
    static std::atomic<bool> _connectFlag;
    /// A heartbeat thread is running.
    static std::atomic<bool> _isOpenHeadThread;
    /// Losing or failing the connection posts "RAV_Disconnect".
    static std::atomic<bool> _notificationSwitch;

    /// Main thread. Opens the connection to an IPv4 host (name or dotted
    /// address) and starts the threads; true when connected (also when it
    /// already was).
    static bool connectServer(const char* host, unsigned short port);
    /// Main thread. connectServer, then the login: in the compatibility
    /// mode "<#CONNECT#>" and `uid`; with a device key the proof first
    /// (AccountLogin), `uid` unused. Posts "RAV_Disconnect" (switch on)
    /// when the connection fails.
    static bool loginServer(const char* host, unsigned short port, int uid);
    /// Main thread. loginServer to the first of `hosts` that connects, tried
    /// in order; "RAV_Disconnect" (switch on) once when none does. A proof
    /// signs `dialledName` (the name the hosts were resolved from) when
    /// given, else the host that connected.
    static bool loginServerToFirstOf(const std::vector<std::string>& hosts, unsigned short port,
                                     int uid, const std::string& dialledName = "");
    /// Any thread: the current connection announced the messages beyond the
    /// phone's protocol (docs/accounts.md), so the server may send them and
    /// expects them. False in the compatibility mode and while disconnected.
    static bool speaksExtendedProtocol();
    /// Any thread: an id of the current connection (the receive thread's
    /// own one on a receive thread); 0 while there is none. A reply queued
    /// for the main thread checks it is still the connection it answers.
    static std::uint64_t connectionId();
    /// Main thread. Until releaseHeldSends, every send on the current
    /// connection but a LoginMessage waits: requests made right after a
    /// login leave only once the account is proven and logged in.
    static void holdSends();
    /// Main thread. Writes what waited, in order, and ends the hold.
    static void releaseHeldSends();
    /// Any thread. Ends the connection; posts "RAV_Disconnect" on the calling
    /// thread if it was connected and the switch is on.
    static void closeConnect();

    /// Main thread. Nothing happens while disconnected. Every write is
    /// completed; a failed write closes the connection.
    static void sendInt(int value);
    /// Main thread. A length of 0 or less sends nothing, not even the length.
    static void sendStr(const char* data, int length);
    static void sendString(const char* text);

    /// Receive thread (only: the connection's read-ahead buffer is that
    /// thread's). Exactly `size` bytes, blocking; std::nullopt plays the
    /// part of the "close" sentinel: not connected, nothing requested, or the
    /// connection failed.
    static std::optional<std::string> receiveBytes(int size);
    /// Receive thread. One int; 0 when the read fails.
    static int receiveInt();
    /// Receive thread. One text: empty for length 0 (or a length lost with the
    /// connection), "close" when its bytes could not be read; a negative or
    /// too long length ends the connection and yields an empty text.
    static std::string receiveStr();
    /// Receive thread: this thread's connection is still open, so every
    /// field read so far was read whole.
    static bool receiveConnectionOpen();

    /// Receive thread (or, for tests, the main thread on the current
    /// connection): the stream is out of step (a bad length or count); the
    /// caller then closes the connection. Counted by the login back-off.
    static void noteOutOfStep();

    /// Main thread. The login back-off (QYLoginBackoff) for the connection
    /// just lost: RetryLater and its delay, or the usual rules.
    static QYLoginBackoff::Next nextLoginAttempt(int& delaySeconds);
    /// Main thread: a person asked for a retry (the back-off round restarts).
    static void startLoginRound();
    /// Any thread: quick protocol failures of logins in a row.
    static int quickLoginFailures();
    /// Any thread: forgets the failures (tests).
    static void resetLoginBackoff();

    /// Any thread. False when the last socket error is EINPROGRESS or EAGAIN;
    /// otherwise logs and returns true.
    static bool hasError();
    /// Any thread. The socket handle is negative.
    static bool hasSendError();

    /// The receive thread's body: dispatches messages until its connection
    /// ends, then releases that connection's socket.
    static void threadReceiveTask();
    /// The heartbeat thread's body: queues a heartbeat on the main thread
    /// once a second while connected.
    static void threadSendHeartbeat();

    /// Main thread. Gathers the sends of one message into one write while it
    /// lives (a whole message leaves in one segment instead of several small
    /// ones). Nested scopes join the outer one.
    class MessageWriter {
      public:
        MessageWriter();
        ~MessageWriter();
        MessageWriter(const MessageWriter&) = delete;
        MessageWriter& operator=(const MessageWriter&) = delete;

      private:
        bool outermost_;
    };

    /// Main thread. A message of the login itself (challenge, proof,
    /// "<#CONNECT#>"): leaves at once even while sends are held. Marks the
    /// connection as one that speaks the extended protocol when `announces`.
    class LoginMessage {
      public:
        explicit LoginMessage(bool announces = false);
        ~LoginMessage() = default;
        LoginMessage(const LoginMessage&) = delete;
        LoginMessage& operator=(const LoginMessage&) = delete;

      private:
        // Declared first: set before the writer gathers, cleared after it
        // has written.
        struct PastHold {
            PastHold();
            ~PastHold();
            PastHold(const PastHold&) = delete;
            PastHold& operator=(const PastHold&) = delete;
        };
        PastHold pastHold_;
        MessageWriter writer_;
    };

    /// Measurement switches (benchmarks); both on by default.
    struct TransportOptions {
        bool noDelay = true;             // TCP_NODELAY on new connections
        bool wholeMessageWrites = true;  // MessageWriter gathers a message
        bool textInOneWrite = true;      // a text's length and bytes leave together
    };
    static void setupTransportOptions(TransportOptions options);
    static TransportOptions transportOptions();

    /// Any thread that will then be the receive thread. Adopts an already
    /// connected socket as the current connection (no threads started) and
    /// runs the receive loop on the calling thread until it ends (fuzzing
    /// and benchmarks over a socket pair). False, with nothing done, while
    /// another connection is established.
    static bool serveConnectedSocket(int socket);

    /// Any thread: how many receive loops are running (tests check that
    /// none is left behind).
    static int runningReceiveLoops();

  private:
    /// Main thread, just connected to `address` ("host:port"): the login
    /// (see loginServer), the login time noted on the connection.
    static void sendLogin(int uid, const std::string& address);
};
