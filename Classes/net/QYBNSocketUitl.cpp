#include "net/QYBNSocketUitl.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/PlatformEvents.h"
#include "net/AccountLogin.h"
#include "net/NotificationNames.h"
#include "net/QYLoginBackoff.h"
#include "net/QYMessageDispatcher.h"
#include "net/QYMessageStream.h"

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // the socket carries SO_NOSIGPIPE instead
#endif

std::atomic<int> QYBNSocketUitl::_socketHandle{0};
std::atomic<bool> QYBNSocketUitl::_connectFlag{false};
std::atomic<bool> QYBNSocketUitl::_isOpenHeadThread{false};
std::atomic<bool> QYBNSocketUitl::_notificationSwitch{true};

namespace {

// One connection. The descriptor is closed when the last holder (its receive
// loop, a send in progress, the current-connection slot) lets go, so a number
// in use is never closed and reused under a reader or writer.
struct Connection {
    explicit Connection(int socket) : fd(socket), id(nextConnectionId()) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static std::uint64_t nextConnectionId() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1) + 1;
    }

    const int fd;
    const std::uint64_t id;
    std::atomic<bool> open{true};
    // Announced the extended protocol (a challenge request went out).
    std::atomic<bool> extended{false};
    // Main thread only: sends wait here while the login is being proven.
    bool holding = false;
    std::string held;
    // When the login went out (steady clock, ms); -1: no login on it.
    std::atomic<std::int64_t> loginMs{-1};
    // The stream went out of step (a bad length or count, an unknown tag).
    std::atomic<bool> outOfStep{false};
    // Bytes received but not yet handed out. Only the connection's receive
    // thread touches them: one recv serves many small fields.
    std::string inbox;
    std::size_t inboxRead = 0;
    // Where the platform delivers arrivals as events (no receive or
    // heartbeat thread): the kept bytes and the heartbeat's timer. Main
    // thread only.
    std::unique_ptr<QYMessageStream> stream;
    int heartbeatTimer = 0;
};

constexpr std::size_t kInboxBytes = 16 * 1024;

using ConnectionPtr = std::shared_ptr<Connection>;

// Guards the current-connection slot, the flags' transitions and the
// heartbeat's start and end. Never destroyed: detached threads may use it
// while the process ends.
std::mutex& stateMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::condition_variable& heartbeatWake() {
    static auto* wake = new std::condition_variable();
    return *wake;
}
ConnectionPtr& currentSlot() {
    static auto* slot = new ConnectionPtr();
    return *slot;
}
// Under stateMutex.
QYLoginBackoff& loginBackoff() {
    static auto* backoff = new QYLoginBackoff();
    return *backoff;
}

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int> g_receiveLoops{0};
std::atomic<bool> g_noDelay{true};
std::atomic<bool> g_wholeMessageWrites{true};
std::atomic<bool> g_textInOneWrite{true};

// The connection whose receive loop runs on this thread (null elsewhere).
thread_local ConnectionPtr t_own;
// The message being gathered by a MessageWriter on this thread.
thread_local bool t_gathering = false;
// A LoginMessage is being written on this thread: it passes the hold.
thread_local bool t_pastHold = false;
thread_local std::string t_gathered;

ConnectionPtr openConnection() {
    std::lock_guard<std::mutex> lock(stateMutex());
    const ConnectionPtr& c = currentSlot();
    return c && c->open.load() ? c : nullptr;
}

void postDisconnect() {
    if (QYBNSocketUitl::_notificationSwitch.load()) {
        engine::NotificationCenter::getInstance().postNotification(notifications::kDisconnect);
    }
}

// Closes `target` if it is still open. Only the current connection's close
// clears the flag and posts; an older one's close touches nothing newer.
void closeConnection(const ConnectionPtr& target) {
    bool wasCurrent = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        if (!target || !target->open.exchange(false)) {
            return;
        }
        ::shutdown(target->fd, SHUT_RDWR);
        if (std::int64_t loginMs = target->loginMs.load(); loginMs >= 0) {
            // Counted before "RAV_Disconnect" goes out, so its observers see it.
            loginBackoff().connectionEnded(loginMs, steadyMs(), target->outOfStep.load());
        }
        if (target == currentSlot()) {
            wasCurrent = QYBNSocketUitl::_connectFlag.exchange(false);
            heartbeatWake().notify_all();
            if (target->stream) {
                // No receive loop will let it go: released here, before the
                // notification's observers may connect anew.
                currentSlot().reset();
                QYBNSocketUitl::_socketHandle = 0;
            }
        }
        if (target->heartbeatTimer != 0) {
            if (engine::PlatformEvents* events = engine::PlatformEvents::current()) {
                events->stopTimer(target->heartbeatTimer);
            }
            target->heartbeatTimer = 0;
        }
    }
    if (wasCurrent) {
        postDisconnect();
    }
}

bool writeAll(const Connection& c, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::send(c.fd, data, length, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Writes bytes of one item (or one gathered message) on the current
// connection; a failed write ends that connection.
void writeOrClose(const char* data, std::size_t length) {
    ConnectionPtr c = openConnection();
    if (!c) {
        return;
    }
    if (c->holding && !t_pastHold) {
        c->held.append(data, length);
        return;
    }
    if (!writeAll(*c, data, length)) {
        engine::log("发送失败 errno = %d，断开连接", errno);
        closeConnection(c);
    }
}

void emit(const char* data, std::size_t length) {
    if (t_gathering) {
        t_gathered.append(data, length);
    } else {
        writeOrClose(data, length);
    }
}

void putInt(char* out, int value) {
    auto v = static_cast<std::uint32_t>(value);
    out[0] = static_cast<char>(v & 0xFFu);
    out[1] = static_cast<char>((v >> 8) & 0xFFu);
    out[2] = static_cast<char>((v >> 16) & 0xFFu);
    out[3] = static_cast<char>((v >> 24) & 0xFFu);
}

int getInt(const char* in) {
    auto b = [in](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])); };
    return static_cast<int>(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
}

// Runs on the main thread; `queuedMs` is the wall-clock time the heartbeat
// thread read when it queued this.
void sendQueuedHeartbeat(std::int64_t queuedMs) {
    std::int64_t nowMs = engine::WallClock::current().milliseconds();
    auto seconds = [](std::int64_t ms) { return ms / 1000; };
    auto micros = [](std::int64_t ms) { return (ms % 1000) * 1000; };
    float elapsed = static_cast<float>(seconds(nowMs) - seconds(queuedMs)) +
                    static_cast<float>(micros(nowMs) - micros(queuedMs)) / 1000000.0f;
    if (elapsed < 0.5f) {
        QYBNSocketUitl::sendString("<-jump->");
        engine::log("心跳包发送 ");
    }
}

void queueHeartbeat() {
    std::int64_t queuedMs = engine::WallClock::current().milliseconds();
    engine::runOnMainThread([queuedMs] { sendQueuedHeartbeat(queuedMs); });
}

// Event-driven connections: whatever has arrived on the current
// connection's socket goes to its stream. A socket's end is read the same
// way (the read then finds the closed stream), so a late event about a
// socket already replaced touches nothing.
void readArrivals(int socket) {
    ConnectionPtr c = openConnection();
    if (!c || c->fd != socket || !c->stream) {
        return;
    }
    char chunk[kInboxBytes];
    while (c->open.load()) {
        ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            c->stream->feed(std::string_view(chunk, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n == 0) {
            engine::log("接收到的数据 status == 0");
        }
        closeConnection(c);
    }
}

// Instead of the receive and heartbeat threads: the platform's socket
// events and a timer at the heartbeat thread's interval. Under stateMutex.
void startEventDriven(engine::PlatformEvents& events, Connection& connection) {
    static bool watching = false;
    if (!watching) {
        watching = true;
        events.watchSockets(readArrivals, readArrivals);
    }
    connection.stream = std::make_unique<QYMessageStream>();
    connection.heartbeatTimer = events.startTimer(1000, queueHeartbeat);
    queueHeartbeat();
}

void runReceiveLoop(ConnectionPtr connection) {
    t_own = std::move(connection);
    QYBNSocketUitl::threadReceiveTask();
    g_receiveLoops.fetch_sub(1);
}

// In the browser a socket is a WebSocket that opens after connect()
// returns (EINPROGRESS); what is sent before it opens is queued, and a
// refused connection shows as a closed stream on the receive thread.
bool connectCompletesLater() {
#ifdef __EMSCRIPTEN__
    return errno == EINPROGRESS;
#else
    return false;
#endif
}

int openSocket(const sockaddr_in& address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        !connectCompletesLater()) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        engine::log("no connect!!!");
        return -1;
    }
    if (g_noDelay.load()) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

bool resolveIPv4(const char* host, unsigned short port, sockaddr_in& address) {
    if (host == nullptr) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) {
        return false;
    }
    std::memcpy(&address, result->ai_addr, sizeof address);
    ::freeaddrinfo(result);
    address.sin_port = htons(port);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- connect --

bool QYBNSocketUitl::connectServer(const char* host, unsigned short port) {
    if (_connectFlag.load()) {
        return true;
    }
    sockaddr_in address{};
    if (!resolveIPv4(host, port, address)) {
        return false;
    }
    int fd = openSocket(address);
    if (fd < 0) {
        return false;
    }
    engine::log("connect  OK!!!!");
    auto connection = std::make_shared<Connection>(fd);
    std::lock_guard<std::mutex> lock(stateMutex());
    currentSlot() = connection;
    _socketHandle = fd;
    _connectFlag = true;
    if (engine::PlatformEvents* events = engine::PlatformEvents::current()) {
        startEventDriven(*events, *connection);
        return true;
    }
    g_receiveLoops.fetch_add(1);
    std::thread(runReceiveLoop, connection).detach();
    // Started and ended under the same lock as the flag, so a heartbeat
    // thread that is about to end never leaves a new connection without one.
    if (!_isOpenHeadThread.load()) {
        _isOpenHeadThread = true;
        std::thread(threadSendHeartbeat).detach();
    }
    return true;
}

namespace {

// The server sent this device away: no login until a person asks for one
// (AccountLogin::resumeLogins), or two devices would throw each other out
// in turns. Reported like a connection that could not be made.
bool loginsStopped() {
    if (!AccountLogin::loginsStopped()) {
        return false;
    }
    engine::log("AccountLogin: no login by itself after being signed out here");
    postDisconnect();
    return true;
}

}  // namespace

bool QYBNSocketUitl::loginServer(const char* host, unsigned short port, int uid) {
    if (_connectFlag.load()) {
        return true;
    }
    if (loginsStopped()) {
        return false;
    }
    if (!connectServer(host, port)) {
        postDisconnect();
        return false;
    }
    sendLogin(uid, std::string(host) + ":" + std::to_string(port));
    return true;
}

bool QYBNSocketUitl::loginServerToFirstOf(const std::vector<std::string>& hosts,
                                          unsigned short port, int uid,
                                          const std::string& dialledName) {
    if (_connectFlag.load()) {
        return true;
    }
    if (loginsStopped()) {
        return false;
    }
    for (const std::string& host : hosts) {
        if (connectServer(host.c_str(), port)) {
            sendLogin(uid, (dialledName.empty() ? host : dialledName) + ":" + std::to_string(port));
            return true;
        }
    }
    postDisconnect();
    return false;
}

void QYBNSocketUitl::sendLogin(int uid, const std::string& address) {
    if (ConnectionPtr c = openConnection()) {
        c->loginMs = steadyMs();
    }
    if (AccountLogin::usesKeys()) {
        AccountLogin::begin(address);
        return;
    }
    MessageWriter message;
    sendString("<#CONNECT#>");
    sendInt(uid);
}

bool QYBNSocketUitl::speaksExtendedProtocol() {
    ConnectionPtr c = t_own ? t_own : openConnection();
    return c && c->open.load() && c->extended.load();
}

std::uint64_t QYBNSocketUitl::connectionId() {
    ConnectionPtr c = t_own ? t_own : openConnection();
    return c ? c->id : 0;
}

void QYBNSocketUitl::holdSends() {
    if (ConnectionPtr c = openConnection()) {
        c->holding = true;
    }
}

void QYBNSocketUitl::releaseHeldSends() {
    ConnectionPtr c = openConnection();
    if (!c || !c->holding) {
        return;
    }
    c->holding = false;
    std::string held;
    held.swap(c->held);
    if (!held.empty()) {
        writeOrClose(held.data(), held.size());
    }
}

QYLoginBackoff::Next QYBNSocketUitl::nextLoginAttempt(int& delaySeconds) {
    std::lock_guard<std::mutex> lock(stateMutex());
    return loginBackoff().next(delaySeconds);
}

void QYBNSocketUitl::startLoginRound() {
    std::lock_guard<std::mutex> lock(stateMutex());
    loginBackoff().startRound();
}

int QYBNSocketUitl::quickLoginFailures() {
    std::lock_guard<std::mutex> lock(stateMutex());
    return loginBackoff().failuresInRow();
}

void QYBNSocketUitl::resetLoginBackoff() {
    std::lock_guard<std::mutex> lock(stateMutex());
    loginBackoff() = QYLoginBackoff();
}

void QYBNSocketUitl::noteOutOfStep() {
    ConnectionPtr c = t_own ? t_own : openConnection();
    if (c) {
        c->outOfStep = true;
    }
}

void QYBNSocketUitl::closeConnect() {
    engine::log("-----closeConnect()-----");
    if (QYMessageStream* stream = QYMessageStream::active()) {
        stream->end();
    }
    // A receive thread closes only its own connection; anyone else, the
    // current one.
    if (t_own) {
        closeConnection(t_own);
        return;
    }
    std::unique_lock<std::mutex> lock(stateMutex());
    ConnectionPtr current = currentSlot();
    lock.unlock();
    closeConnection(current);
}

bool QYBNSocketUitl::serveConnectedSocket(int socket) {
    ConnectionPtr connection;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        if (_connectFlag.load()) {
            return false;
        }
        connection = std::make_shared<Connection>(socket);
        currentSlot() = connection;
        _socketHandle = socket;
        _connectFlag = true;
    }
    g_receiveLoops.fetch_add(1);
    runReceiveLoop(std::move(connection));
    return true;
}

int QYBNSocketUitl::runningReceiveLoops() {
    return g_receiveLoops.load();
}

// ------------------------------------------------------------------- send --

QYBNSocketUitl::MessageWriter::MessageWriter()
    : outermost_(!t_gathering && g_wholeMessageWrites.load()) {
    if (outermost_) {
        t_gathering = true;
        t_gathered.clear();
    }
}

QYBNSocketUitl::MessageWriter::~MessageWriter() {
    if (!outermost_) {
        return;
    }
    t_gathering = false;
    std::string message;
    message.swap(t_gathered);
    if (!message.empty()) {
        writeOrClose(message.data(), message.size());
    }
}

QYBNSocketUitl::LoginMessage::PastHold::PastHold() {
    t_pastHold = true;
}

QYBNSocketUitl::LoginMessage::PastHold::~PastHold() {
    t_pastHold = false;
}

QYBNSocketUitl::LoginMessage::LoginMessage(bool announces) {
    if (ConnectionPtr c = openConnection(); c && announces) {
        c->extended = true;
    }
}

void QYBNSocketUitl::setupTransportOptions(TransportOptions options) {
    g_noDelay = options.noDelay;
    g_wholeMessageWrites = options.wholeMessageWrites;
    g_textInOneWrite = options.textInOneWrite;
}

QYBNSocketUitl::TransportOptions QYBNSocketUitl::transportOptions() {
    return TransportOptions{g_noDelay.load(), g_wholeMessageWrites.load(), g_textInOneWrite.load()};
}

void QYBNSocketUitl::sendInt(int value) {
    if (!_connectFlag.load()) {
        return;
    }
    if (hasSendError()) {
        closeConnect();
        return;
    }
    char bytes[4];
    putInt(bytes, value);
    emit(bytes, sizeof bytes);
}

void QYBNSocketUitl::sendStr(const char* data, int length) {
    if (!_connectFlag.load()) {
        return;
    }
    if (hasSendError()) {
        closeConnect();
        return;
    }
    if (length <= 0 || data == nullptr) {
        return;
    }
    if (!g_textInOneWrite.load()) {
        sendInt(length);
        emit(data, static_cast<std::size_t>(length));
        return;
    }
    // The length and its bytes leave together: one item is never split by a
    // failed second write.
    std::string item(4 + static_cast<std::size_t>(length), '\0');
    putInt(item.data(), length);
    std::memcpy(item.data() + 4, data, static_cast<std::size_t>(length));
    emit(item.data(), item.size());
}

void QYBNSocketUitl::sendString(const char* text) {
    sendStr(text, text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
}

bool QYBNSocketUitl::hasError() {
    int error = errno;
    if (error == EINPROGRESS || error == EAGAIN) {
        return false;
    }
    engine::log("有错");
    return true;
}

bool QYBNSocketUitl::hasSendError() {
    return _socketHandle.load() < 0;
}

// ---------------------------------------------------------------- receive --

bool QYBNSocketUitl::receiveConnectionOpen() {
    if (const QYMessageStream* stream = QYMessageStream::active()) {
        return stream->whole();
    }
    ConnectionPtr c = t_own ? t_own : openConnection();
    return c && c->open.load();
}

std::optional<std::string> QYBNSocketUitl::receiveBytes(int size) {
    if (QYMessageStream* stream = QYMessageStream::active()) {
        return stream->take(size);
    }
    ConnectionPtr c = t_own ? t_own : openConnection();
    if (!c || !c->open.load() || size <= 0) {
        return std::nullopt;
    }
    std::string buffer(static_cast<std::size_t>(size), '\0');
    std::size_t stored = 0;
    while (stored < buffer.size()) {
        if (!c->open.load()) {
            return std::nullopt;
        }
        if (c->inboxRead < c->inbox.size()) {
            std::size_t take = std::min(buffer.size() - stored, c->inbox.size() - c->inboxRead);
            std::memcpy(buffer.data() + stored, c->inbox.data() + c->inboxRead, take);
            c->inboxRead += take;
            stored += take;
            continue;
        }
        c->inbox.resize(kInboxBytes);
        c->inboxRead = 0;
        ssize_t n = ::recv(c->fd, c->inbox.data(), c->inbox.size(), 0);
        c->inbox.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (n > 0) {
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n == 0 && c->open.load()) {
            engine::log("接收到的数据 status == 0");
        }
        closeConnect();
        return std::nullopt;
    }
    return buffer;
}

int QYBNSocketUitl::receiveInt() {
    std::optional<std::string> bytes = receiveBytes(4);
    return bytes ? getInt(bytes->data()) : 0;
}

std::string QYBNSocketUitl::receiveStr() {
    int length = receiveInt();
    if (length < 0 || length > kMaxTextLength) {
        engine::log("接收到的文本长度 = %d 无效，断开连接", length);
        noteOutOfStep();
        closeConnect();
        return std::string();
    }
    if (length == 0) {
        return std::string();
    }
    std::optional<std::string> bytes = receiveBytes(length);
    return bytes ? std::move(*bytes) : std::string("close");
}

// ---------------------------------------------------------------- threads --

void QYBNSocketUitl::threadReceiveTask() {
    if (!t_own) {
        return;  // only the thread a connection was started for may serve it
    }
    while (t_own->open.load()) {
        // A tag the game does not know leaves its fields to be read as tags:
        // the conversation is out of step from here on.
        if (!QYMessageDispatcher::dispatch(receiveStr()) && t_own->open.load()) {
            t_own->outOfStep = true;
        }
    }
    engine::log("线程关闭啦");
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        if (currentSlot() == t_own) {
            currentSlot().reset();
            _socketHandle = 0;
        }
    }
    t_own.reset();
}

void QYBNSocketUitl::threadSendHeartbeat() {
    engine::log("开启心跳线程 ====");
    std::unique_lock<std::mutex> lock(stateMutex());
    _isOpenHeadThread = true;
    while (_connectFlag.load()) {
        lock.unlock();
        queueHeartbeat();
        lock.lock();
        heartbeatWake().wait_for(lock, std::chrono::seconds(1),
                                 [] { return !_connectFlag.load(); });
    }
    _isOpenHeadThread = false;
    lock.unlock();
    engine::log("关闭心跳线程 ====");
}
