// Server connection figures:
// - Dispatch: messages dispatched per second from a socket pair for a mix of
//   incoming messages (the receive loop and dispatcher, with one observer).
// - RequestAnswer: time from a request to its answer's notification on
//   loopback against a peer that answers at once, for the write patterns
//   the transport can use.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "data/QYPlayerData.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/crypto/Ed25519.h"
#include "net/AccountLogin.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"
#include "tests/support/Loopback.h"
#include "tests/support/WireBytes.h"

namespace {

using mivo::test::I;
using mivo::test::T;

// A match's worth of traffic: counts dominate, with profiles, results and
// friends' states in between.
std::string messageMix(int& messages) {
    std::string mix;
    messages = 0;
    // Text and count grow together, because the caller multiplies by the count for its message
    // rate: four counts and eight others make 12 a round.
    auto add = [&](const std::string& m) {
        mix += m;
        ++messages;
    };
    for (int i = 0; i < 4; ++i) {
        add(T("<#NOW_COUNT#>") + I(7) + I(i) + I(9) + I(i + 1));
    }
    add(T("<#GET_USER_INFO#>") + T("玩家名字") + T("http://img.example/head/7.png") + I(3) + I(20) +
        I(100) + I(50));
    add(T("<#REFRESH_BEAN#>") + I(70));
    add(T("<#QUERY_ONLINE#>") + I(1234));
    // The leading 2 matches the two pairs after it (11 and 1, 12 and 0); change them together.
    add(T("<#F_ONLINE#>") + I(2) + I(11) + I(1) + I(12) + I(0));
    add(T("<#RESULT#>") + I(1) + I(3) + I(20) + I(100) + I(50) + I(10) + I(5));
    add(T("<#FIGHT_BEGIN#>") + I(8) + I(900) + I(9));
    add(T("<#U_FRIENDS#>") + I(1) + I(11) + T("朋友") + T("nopic") + I(4) + I(1));
    add(T("<#GAME_START#>"));
    return mix;
}

void BM_DispatchMix(benchmark::State& state) {
    engine::LogSink previous = engine::setLogSink([](const std::string&) {});
    int perRound = 0;
    const std::string round = messageMix(perRound);
    const int rounds = static_cast<int>(state.range(0));
    std::string all;
    for (int i = 0; i < rounds; ++i) {
        all += round;
    }
    std::atomic<long> posted{0};
    // Only the address matters: it is the key under which the observers are added and later
    // removed.
    int observer = 0;
    for (const char* name :
         {"RAV_RefreshUserInfo", "RAV_RefreshUserNubiCount", "RAV_RefreshOnlineNumber",
          "RAV_GetStandAloneGameResult", "RAV_AgreeInviteFlageGame", "RAV_RefreshGameFriendList"}) {
        engine::NotificationCenter::getInstance().addObserver(
            &observer, name, [&posted](engine::Ref*) { posted.fetch_add(1); });
    }
    for (auto _ : state) {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        // The writer needs its own thread: once the socket buffer is full, send blocks until the
        // receive loop below has read some of it.
        std::thread server([&] {
            std::size_t sent = 0;
            while (sent < all.size()) {
                // A send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a
                // closed reader into an error that ends the loop, where SIGPIPE would end the
                // process.
                ssize_t n = ::send(pair[1], all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            ::close(pair[1]);
        });
        QYBNSocketUitl::serveConnectedSocket(pair[0]);
        server.join();
    }
    // The observers hold a reference to the local counter, so they must go before this function
    // returns.
    engine::NotificationCenter::getInstance().removeAllObservers(&observer);
    engine::setLogSink(previous);
    // With 2000 rounds of 12 messages, one iteration counts as 24000 items.
    state.SetItemsProcessed(state.iterations() * rounds * perRound);
    // A total over all iterations, and only of the six names observed above.
    state.counters["posted"] = static_cast<double>(posted.load());
}
BENCHMARK(BM_DispatchMix)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A peer that answers every "<#RECONNECT_PK#>" uid room at once with a code.
class AnsweringPeer {
  public:
    AnsweringPeer() {
        // Listening starts before the thread does, so a client can connect as soon as the
        // constructor returns, even if accept has not been reached.
        listener_ = mivo::test::listenOnLoopback(port_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~AnsweringPeer() {
        // Returns only after serve() has ended, so the client must have connected and closed its
        // side before the peer is destroyed.
        thread_.join();
        ::close(listener_);
    }
    unsigned short port() const { return port_; }

  private:
    void serve() {
        int c = ::accept(listener_, nullptr, nullptr);
        // The peer's own answers go out without Nagle's delay in every run, so only the client's
        // write pattern varies.
        int on = 1;
        ::setsockopt(c, IPPROTO_TCP, 1 /*TCP_NODELAY*/, &on, sizeof on);
        const std::string login = T("<#CONNECT#>") + I(7);
        const std::string request = T("<#RECONNECT_PK#>") + I(7) + I(900);
        const std::string answer = T("<#RECONNECT_PK#>") + I(1);
        // The login is consumed by its length alone; its content is not compared.
        if (!readExactly(c, login.size())) {
            ::close(c);
            return;
        }
        // Heartbeats may come in between; this peer skips them.
        const std::string jump = T("<-jump->");
        while (true) {
            std::string got;
            // A message is a 4-byte length, the tag and then its numbers. For a request the length
            // is 16, the tag follows, and 8 more bytes hold uid and room: 28 in all.
            if (!readExactly(c, 4, &got)) {
                break;
            }
            std::string rest;
            int length = 0;
            std::memcpy(&length, got.data(), 4);
            if (!readExactly(c, static_cast<std::size_t>(length), &rest)) {
                break;
            }
            // A heartbeat carries no numbers. Reading 8 bytes after it would swallow the start of
            // the next message and lose the framing.
            if (rest == "<-jump->") {
                continue;
            }
            if (!readExactly(c, 8)) {
                break;
            }
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(c);
    }
    // TCP may deliver a message in pieces, so this loops until n bytes are in. On a close or an
    // error it returns false and leaves out untouched.
    static bool readExactly(int fd, std::size_t n, std::string* out = nullptr) {
        std::string buffer(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::recv(fd, buffer.data() + got, n - got, 0);
            if (r <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        if (out != nullptr) {
            *out = std::move(buffer);
        }
        return true;
    }

    int listener_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
};

void BM_RequestAnswer(benchmark::State& state) {
    engine::LogSink previous = engine::setLogSink([](const std::string&) {});
    QYBNSocketUitl::TransportOptions options;
    options.noDelay = state.range(0) != 0;
    // One argument switches both write options, so the four runs cover no-delay on and off against
    // whole and split writes.
    options.wholeMessageWrites = state.range(1) != 0;
    options.textInOneWrite = state.range(1) != 0;
    QYBNSocketUitl::setupTransportOptions(options);
    {
        // Declared first in the block and so destroyed last, after the connection has been closed
        // below; its destructor waits for that.
        AnsweringPeer peer;
        std::mutex mutex;
        std::condition_variable answered;
        long answers = 0;
        int observer = 0;
        engine::NotificationCenter::getInstance().addObserver(
            &observer, "RAV_ReceiveFriendFightReconnectResult", [&](engine::Ref*) {
                // Counting under the mutex keeps the waiter from missing the wake-up between its
                // check and its sleep.
                std::lock_guard<std::mutex> lock(mutex);
                ++answers;
                answered.notify_all();
            });
        QYNetControl::connectServerWithIp("127.0.0.1", peer.port(), 7);
        for (auto _ : state) {
            long before;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Read before the request goes out: if the answer arrives before the wait begins,
                // 5 > 4 already holds and the wait returns at once. Read afterwards, it could
                // include that answer and wait forever.
                before = answers;
            }
            QYNetControl::reconnectOfFriendFight(7, 900);
            std::unique_lock<std::mutex> lock(mutex);
            answered.wait(lock, [&] { return answers > before; });
        }
        engine::NotificationCenter::getInstance().removeAllObservers(&observer);
        QYNetControl::closeConnect();
        // The receive loop must have ended before the options and log sink are put back.
        while (QYBNSocketUitl::runningReceiveLoops() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    QYBNSocketUitl::setupTransportOptions(QYBNSocketUitl::TransportOptions{});
    engine::setLogSink(previous);
}
BENCHMARK(BM_RequestAnswer)
    ->ArgNames({"nodelay", "whole"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// What the account login adds on the device: the signed message and one
// Ed25519 signature (the key pair derived from the stored seed each time,
// as the login does).
void BM_LoginProofSignature(benchmark::State& state) {
    engine::ed25519::Seed seed{};
    engine::ed25519::makeSeed(seed);
    const std::string challenge(32, 'c');
    engine::ed25519::Signature signature{};
    for (auto _ : state) {
        // Built inside the loop, so the figure covers the message as well as the signature; the
        // seed is made once, outside the timing.
        const std::string message =
            AccountLogin::signedMessage(challenge, "127.0.0.1:59422", 12345678);
        benchmark::DoNotOptimize(engine::ed25519::sign(seed, message, signature));
    }
}
BENCHMARK(BM_LoginProofSignature)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
