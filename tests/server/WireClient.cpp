/*
 * Decodes server messages from a byte stream by tables of field layouts, and drives a socket that
 * feeds that stream. Received bytes collect in buffer_; fill() is the one place that reads the
 * socket, and decode() retries decodeMessage() on the buffer, asking fill() for more until a
 * message is whole or the deadline passes. next() and waitFor() go through decode(), while
 * readBytes(), quietFor() and closedByServer() work on the buffer directly, so they share one
 * position in the stream. connect() must come first, and it clears what announce() set.
 */
#include "WireClient.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/Loopback.h"

namespace mivo::servertest {
namespace {

// The game client's table of incoming messages: I an int, T a text, and
// "N:<group>" an int count followed by that many groups.
const std::map<std::string, std::string, std::less<>>& layouts() {
    // Built on the first call and never changed after, so an iterator into it stays valid for as
    // long as decodeMessage() holds one.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"<#OK#>", ""},
        {"<#GET_USER_INFO#>", "TTIIII"},
        {"<#REFRESH_INFO#>", "IIII"},
        {"<#REFRESH_BEAN#>", "I"},
        {"<#GET_RANDOM_PLAYER#>", "ITTIIIIIIIIII"},
        {"<#NIANG_CARD#>", "N:I"},
        {"<#CARD_COPIES#>", "N:II"},
        {"<#RESULT#>", "IIIIIII"},
        {"<#EXTRACT_CARD#>", "III"},
        {"<#QUERY_ONLINE#>", "I"},
        {"<#U_FRIENDS#>", "N:ITTII"},
        {"<#F_ONLINE#>", "N:II"},
        {"<#FIGHT_APPLY#>", "ITTI"},
        {"<#FIGHT_APPLY_WAIT#>", ""},
        {"<#FIGHT_UN_AGREE#>", "I"},
        {"<#FIGHT_BEGIN#>", "III"},
        {"<#GAME_START#>", ""},
        {"<#NOW_COUNT#>", "IIII"},
        {"<#BATTLE_RESULT#>", "IIIIIII"},
        {"<#GAME_OVER2#>", ""},
        {"<#FIGHT_APPLY_INGAME#>", "ITTI"},
        {"<#FIGHT_BEGIN_INGAME#>", "III"},
        {"<#QUIT_TO_MENU#>", "I"},
        {"<#ROOM_TIME_OUT#>", "I"},
        {"<#ADD_LIGHT_BEAN#>", ""},
        {"<#RECONNECT_PK#>", "I"},
        // Only to a client that announced the messages beyond the phone's.
        {"<#FIGHT_REFUSED#>", "II"},
        {"<#FIGHT_WITHDRAWN#>", "I"},
    };
    return table;
}

// The messages a client that asked for a challenge also reads (B: bytes,
// written as a text is).
const std::map<std::string, std::string, std::less<>>& accountLayouts() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"<#CHALLENGE#>", "T"},   {"<#PROVED#>", "I"},        {"<#NEW_ACCOUNT#>", "I"},
        {"<#LINKED#>", "I"},      {"<#PROOF_REFUSED#>", "I"}, {"<#LINK_REFUSED#>", "I"},
        {"<#LINK_CODE#>", "TI"},  {"<#LINK_USED#>", ""},      {"<#LINK_EXPIRED#>", ""},
        {"<#SIGNED_OUT#>", "I"},  {"<#KICKED#>", "I"},        {"<#FRIEND_CODE#>", "TT"},
        {"<#ADD_FRIEND#>", "II"}, {"<#BEFRIENDED#>", "IT"},   {"<#FRIEND_REMOVED#>", "I"},
        {"<#FOLLOW#>", "II"},
    };
    return table;
}

// The caller must have checked that four bytes follow offset. Bytes are taken from the highest
// down, so 02 01 00 00 gives 0x0102, which is 258. The cast to uint8_t keeps a byte such as 0xff
// from being sign-extended over the others.
int32_t readInt(std::string_view bytes, std::size_t offset) {
    uint32_t value = 0;
    for (int k = 3; k >= 0; --k) {
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + static_cast<std::size_t>(k)]);
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// Parses from the start of bytes on each call and keeps no state between calls, so after NeedMore
// the caller passes the same bytes again with more behind them. consumed is written on Complete
// alone; with the other results message may be partly filled.
DecodeStatus decodeMessage(std::string_view bytes, Message& message, std::size_t& consumed,
                           bool accounts) {
    std::size_t offset = 0;
    // Tells a length that can never be right from bytes that have not come yet, since needText()
    // returns false for both.
    bool bad = false;
    auto needInt = [&](int32_t& value) {
        // offset never passes the end of bytes, so this unsigned subtraction cannot wrap.
        if (bytes.size() - offset < 4) {
            return false;
        }
        value = readInt(bytes, offset);
        offset += 4;
        return true;
    };
    auto needText = [&](std::string& text) {
        int32_t length = 0;
        if (!needInt(length)) {
            return false;
        }
        // Refused before waiting for the text: a length of -1 or above 1048576 would otherwise
        // look like a message that is still arriving.
        if (length < 0 || length > (1 << 20)) {
            bad = true;
            return false;
        }
        if (bytes.size() - offset < static_cast<std::size_t>(length)) {
            return false;
        }
        text = std::string(bytes.substr(offset, static_cast<std::size_t>(length)));
        offset += static_cast<std::size_t>(length);
        return true;
    };
    message = Message{};
    if (!needText(message.tag)) {
        return bad ? DecodeStatus::Unknown : DecodeStatus::NeedMore;
    }
    auto layout = layouts().find(message.tag);
    if (layout == layouts().end()) {
        layout = accountLayouts().find(message.tag);
        // Account tags count as known only when the caller says so; without that they end as
        // Unknown like a misspelt tag.
        if (!accounts || layout == accountLayouts().end()) {
            return DecodeStatus::Unknown;
        }
    }
    auto readGroup = [&](std::string_view fields) {
        for (char kind : fields) {
            if (kind == 'I') {
                int32_t v = 0;
                if (!needInt(v)) {
                    return false;
                }
                // Ints and texts go to separate lists, so "ITTI" ends as two ints and two texts,
                // each in wire order.
                message.ints.push_back(v);
            } else {
                std::string s;
                if (!needText(s)) {
                    return false;
                }
                message.texts.push_back(std::move(s));
            }
        }
        return true;
    };
    const std::string& fields = layout->second;
    bool complete = true;
    if (fields.rfind("N:", 0) == 0) {
        int32_t count = 0;
        complete = needInt(count);
        if (complete && count < 0) {
            return DecodeStatus::Unknown;
        }
        // The count itself becomes ints[0], ahead of the groups: "N:II" with two groups gives five
        // ints.
        message.ints.push_back(count);
        // Stops at the first group that cannot be read, so a huge count costs no more rounds than
        // the bytes at hand can fill.
        for (int32_t k = 0; complete && k < count; ++k) {
            complete = readGroup(std::string_view(fields).substr(2));
        }
    } else {
        complete = readGroup(fields);
    }
    // Must come before the test of complete, which a bad length also clears; otherwise the caller
    // would wait for bytes that cannot help.
    if (bad) {
        return DecodeStatus::Unknown;
    }
    if (!complete) {
        return DecodeStatus::NeedMore;
    }
    message.raw = std::string(bytes.substr(0, offset));
    consumed = offset;
    return DecodeStatus::Complete;
}

WireClient::~WireClient() {
    disconnect();
}

bool WireClient::connect(int port) {
    disconnect();
    // Each connection starts with the account messages unknown, so announce() has to follow
    // connect() or login().
    announced_ = false;
    mivo::test::ConnectOptions options;
    options.sourceAddress = sourceAddress_;
    options.receiveBuffer = receiveBuffer_;
    options.noDelay = true;
    fd_ = mivo::test::connectToLoopback(port, options);
    if (fd_ < 0) {
        return false;
    }
    eof_ = false;
    buffer_.clear();
    skipped_.clear();
    return true;
}

bool WireClient::login(int port, int32_t uid) {
    if (!connect(port)) {
        return false;
    }
    // Messages that come before the reply land in skipped(). When the reply does not come, the
    // socket stays open.
    send("<#CONNECT#>", {uid});
    return waitFor("<#OK#>").has_value();
}

// Bytes already received stay in buffer_ and can still be decoded. Setting fd_ to -1 makes a
// second call, or the destructor, do nothing.
void WireClient::disconnect() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int WireClient::localPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

void WireClient::reset() {
    if (fd_ >= 0) {
        mivo::test::closeWithReset(fd_);
        // The descriptor is given up here so that the destructor does not close a number the
        // system may have handed to another socket.
        fd_ = -1;
    }
}

void WireClient::sendRaw(std::string_view bytes) {
    if (fd_ >= 0) {
        mivo::test::sendAll(fd_, bytes);
    }
}

void WireClient::send(std::string_view tag, std::initializer_list<int32_t> ints) {
    sendRaw(encodeRequest(tag, ints));
}

// count is the total wanted in buffer_, not the number of new bytes, and one read may bring more.
// If the buffer already holds enough it succeeds even after the end of the stream or the deadline.
bool WireClient::fill(std::size_t count, std::chrono::steady_clock::time_point deadline) {
    while (buffer_.size() < count) {
        if (fd_ < 0 || eof_) {
            return false;
        }
        // Rounded up: a wait of 1 ms must look at the socket at least once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal is no time-out: the loop starts over and works out the time left afresh.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // EAGAIN can come up when a test has made the descriptor non-blocking; the loop then polls
        // again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // An orderly end (0) and a failure such as a reset both count as the end of the stream.
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<Message> WireClient::decode(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        Message message;
        std::size_t consumed = 0;
        switch (decodeMessage(buffer_, message, consumed, announced_)) {
            case DecodeStatus::Complete:
                // Only the decoded message is removed; bytes of the next one may already follow
                // it. After Unknown nothing is removed, so later calls stop at the same place.
                buffer_.erase(0, consumed);
                return message;
            case DecodeStatus::Unknown:
                // A tag the game client does not know would put it out of step.
                unknownTag_ = message.tag;
                return std::nullopt;
            case DecodeStatus::NeedMore:
                // How much is missing is not known here, so one more byte is asked for and
                // decoding is tried again.
                if (!fill(buffer_.size() + 1, deadline)) {
                    return std::nullopt;
                }
                break;
        }
    }
}

std::optional<Message> WireClient::next(std::chrono::milliseconds timeout) {
    return decode(std::chrono::steady_clock::now() + timeout);
}

std::optional<Message> WireClient::waitFor(std::string_view tag,
                                           std::chrono::milliseconds timeout) {
    // One deadline covers the whole wait, so a stream of other messages cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::optional<Message> message = decode(deadline);
        if (!message || message->tag == tag) {
            return message;
        }
        skipped_.push_back(std::move(*message));
    }
}

bool WireClient::quietFor(std::chrono::milliseconds window) {
    // Waits for one byte beyond those already buffered, so earlier leftovers do not count. Bytes
    // that do arrive stay in the buffer for next().
    return !fill(buffer_.size() + 1, std::chrono::steady_clock::now() + window);
}

bool WireClient::closedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_ && std::chrono::steady_clock::now() < deadline) {
        // Emptied each round so that fill(1) has to go back to the socket, where alone the end can
        // be seen.
        buffer_.clear();
        fill(1, deadline);
    }
    return eof_;
}

std::optional<std::string> WireClient::readBytes(std::size_t count,
                                                 std::chrono::milliseconds timeout) {
    // On failure the bytes that did arrive stay in buffer_ for a later call.
    if (!fill(count, std::chrono::steady_clock::now() + timeout)) {
        return std::nullopt;
    }
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return bytes;
}

}  // namespace mivo::servertest
